#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/executable_path.h"
#include "update/game_dir.h"

namespace {

namespace fs = std::filesystem;
using murven::game_dir;
using murven::game_dir_from;
using platform::os::EnvLookup;
using platform::os::EnvState;

class GameDir : public testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("MURVEN_GAME_DIR"))
            m_saved = old;
        ::unsetenv("MURVEN_GAME_DIR");
    }
    void TearDown() override {
        if (m_saved)
            ::setenv("MURVEN_GAME_DIR", m_saved->c_str(), 1);
        else
            ::unsetenv("MURVEN_GAME_DIR");
    }

    static fs::path test_program_folder() { return fs::canonical("/proc/self/exe").parent_path(); }

private:
    std::optional<std::string> m_saved;
};

TEST_F(GameDir, TakesTheVariableAsItIs) {
    for (const std::string value :
         {"/jogos/cliente", "/jogos/cliente/", "  /jogos/cliente  ", "cliente", "/does/not/exist",
          "C:\\Jogos\\Cliente", "/jogos/Jo\xC3\xA3o"}) {
        SCOPED_TRACE(value);
        ::setenv("MURVEN_GAME_DIR", value.c_str(), 1);
        const auto dir = game_dir();
        ASSERT_TRUE(dir.has_value()) << dir.error();
        EXPECT_EQ(dir->native(), value);
    }
}

TEST_F(GameDir, AnEmptyVariableGivesTheEmptyPath) {
    ::setenv("MURVEN_GAME_DIR", "", 1);
    const auto dir = game_dir();
    ASSERT_TRUE(dir.has_value());
    EXPECT_TRUE(dir->empty());
}

TEST_F(GameDir, FallsBackToTheExecutablesFolder) {
    const auto absent = game_dir();
    ASSERT_TRUE(absent.has_value()) << absent.error();
    EXPECT_EQ(*absent, test_program_folder());

    // A value that is not text is ignored as if the variable were not set.
    ::setenv("MURVEN_GAME_DIR", "/jogos/\xFF", 1);
    const auto not_text = game_dir();
    ASSERT_TRUE(not_text.has_value()) << not_text.error();
    EXPECT_EQ(*not_text, test_program_folder());
}

TEST_F(GameDir, ReadsTheEnvironmentAnewOnEveryCall) {
    ::setenv("MURVEN_GAME_DIR", "/primeira", 1);
    EXPECT_EQ(game_dir().value(), fs::path("/primeira"));
    ::setenv("MURVEN_GAME_DIR", "/segunda", 1);
    EXPECT_EQ(game_dir().value(), fs::path("/segunda"));
    ::unsetenv("MURVEN_GAME_DIR");
    EXPECT_EQ(game_dir().value(), test_program_folder());
}

// The executable's side, with its path given.
struct ExecutableCase {
    const char* name;
    platform::Expected<fs::path, std::string> (*source)();
    bool ok;
    std::string expected;
};

TEST(GameDirFrom, UsesTheExecutablesParentOrSaysWhyNot) {
    const std::vector<ExecutableCase> cases = {
        {"nested",
         [] { return platform::Expected<fs::path, std::string>("/jogos/cliente/launcher"); }, true,
         "/jogos/cliente"},
        {"in the root", [] { return platform::Expected<fs::path, std::string>("/launcher"); }, true,
         "/"},
        {"root alone", [] { return platform::Expected<fs::path, std::string>(fs::path("/")); },
         false, "pasta do launcher não encontrada"},
        {"empty path", [] { return platform::Expected<fs::path, std::string>(fs::path()); }, false,
         "pasta do launcher não encontrada"},
        {"system failure",
         []() -> platform::Expected<fs::path, std::string> {
             return platform::unexpected(std::string("No such file or directory (os error 2)"));
         },
         false, "No such file or directory (os error 2)"},
    };
    for (const ExecutableCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const EnvState state : {EnvState::absent, EnvState::not_unicode}) {
            const auto dir = game_dir_from(EnvLookup{state, {}}, c.source);
            ASSERT_EQ(dir.has_value(), c.ok);
            if (c.ok) {
                EXPECT_EQ(dir->native(), c.expected);
            } else {
                EXPECT_EQ(dir.error(), c.expected);
            }
        }
    }
}

TEST(GameDirFrom, DoesNotAskForTheExecutableWhenTheVariableIsUsed) {
    const auto dir = game_dir_from(EnvLookup{EnvState::present, "/jogos"},
                                   []() -> platform::Expected<fs::path, std::string> {
                                       ADD_FAILURE() << "executable path asked for";
                                       return fs::path("/x/y");
                                   });
    EXPECT_EQ(dir.value(), fs::path("/jogos"));
}

} // namespace
