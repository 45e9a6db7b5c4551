// The user's known folders as the shell names them, and the one data folder of the
// application beneath the local application data.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/os/folders.h"

namespace {

using platform::os::data_folder;
using platform::os::well_known_directory;

TEST(FoldersWindows, TheDataFolderIsTheApplicationsFolderInLocalAppData) {
    const auto local = well_known_directory("localData", "app.id");
    ASSERT_TRUE(local) << local.error();
    const auto folder = data_folder("app.id");
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, *local + "\\app.id");
    EXPECT_TRUE(std::filesystem::path(*folder).is_absolute()) << *folder;
}

TEST(FoldersWindows, TheTemporaryFolderHasNoTrailingSeparator) {
    const auto temp = well_known_directory("temp", "app.id");
    ASSERT_TRUE(temp) << temp.error();
    ASSERT_FALSE(temp->empty());
    EXPECT_NE(temp->back(), '\\');
    const auto unknown = well_known_directory("attic", "app.id");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "unknown folder `attic`");
}

TEST(CurrentFolder, IsTheProcesssWorkingFolder) {
    EXPECT_EQ(std::filesystem::path(platform::os::current_folder()),
              std::filesystem::current_path());
}

} // namespace
