// The user's folders by the base-directory convention, and the one data folder of the
// application.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/folders.h"
#include "support/os/env.h"

namespace {

using platform::os::data_folder;
using platform::os::well_known_directory;
using test_support::os::set_env;
using test_support::os::unset_env;

class FoldersLinux : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            if (const char* value = std::getenv(name))
                m_saved.emplace_back(name, value);
            else
                m_saved.emplace_back(name, std::nullopt);
        }
        set_env("HOME", "/home/tester");
        unset_env("XDG_CONFIG_HOME");
        unset_env("XDG_CACHE_HOME");
    }
    void TearDown() override {
        for (const auto& [name, value] : m_saved) {
            if (value)
                set_env(name, *value);
            else
                unset_env(name);
        }
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(FoldersLinux, DataFollowsXdgDataHomeOnlyWhenItIsAbsolute) {
    const struct {
        std::optional<std::string> data_home;
        std::string folder;
    } rows[] = {
        {"/data", "/data/app.id"},
        {"relative/data", "/home/tester/.local/share/app.id"},
        {std::nullopt, "/home/tester/.local/share/app.id"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.data_home.value_or("(unset)"));
        if (row.data_home)
            set_env("XDG_DATA_HOME", *row.data_home);
        else
            unset_env("XDG_DATA_HOME");
        const auto folder = data_folder("app.id");
        ASSERT_TRUE(folder) << folder.error();
        EXPECT_EQ(*folder, row.folder);
        // The page's "appLocalData" is the same folder, found the same way.
        const auto local = well_known_directory("appLocalData", "app.id");
        ASSERT_TRUE(local) << local.error();
        EXPECT_EQ(*local, row.folder);
    }
}

TEST_F(FoldersLinux, NamesTheUsersFolders) {
    unset_env("XDG_DATA_HOME");
    const struct {
        const char* name;
        const char* folder;
    } rows[] = {
        {"home", "/home/tester"},
        {"config", "/home/tester/.config"},
        {"appCache", "/home/tester/.cache/app.id"},
        {"document", "/home/tester/Documents"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto folder = well_known_directory(row.name, "app.id");
        ASSERT_TRUE(folder) << folder.error();
        EXPECT_EQ(*folder, row.folder);
    }
    const auto unknown = well_known_directory("attic", "app.id");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "unknown folder `attic`");
}

TEST(CurrentFolder, IsTheProcesssWorkingFolder) {
    EXPECT_EQ(platform::os::current_folder(), std::filesystem::current_path().string());
}

} // namespace
