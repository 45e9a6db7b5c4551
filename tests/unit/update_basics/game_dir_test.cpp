#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/executable_path.h"
#include "update/game_folder.h"

namespace {

namespace fs = std::filesystem;
using murven::game_dir;
using platform::os::EnvLookup;
using platform::os::EnvState;

// The executable's side when the variable is used: it must not be asked for.
platform::Expected<fs::path, std::string> unasked() {
    ADD_FAILURE() << "executable path asked for";
    return fs::path("/x/y");
}

TEST(GameDir, TakesTheVariableAsItIs) {
    for (const std::string value :
         {"/jogos/cliente", "/jogos/cliente/", "  /jogos/cliente  ", "cliente", "/does/not/exist",
          "C:\\Jogos\\Cliente", "/jogos/Jo\xC3\xA3o"}) {
        SCOPED_TRACE(value);
        const auto dir = game_dir(EnvLookup{EnvState::present, value}, &unasked);
        ASSERT_TRUE(dir.has_value()) << dir.error();
        EXPECT_EQ(dir->root().native(), value);
    }
}

TEST(GameDir, AnEmptyVariableGivesTheEmptyPath) {
    const auto dir = game_dir(EnvLookup{EnvState::present, ""}, &unasked);
    ASSERT_TRUE(dir.has_value());
    EXPECT_TRUE(dir->root().empty());
}

// The commands call it with no arguments: then it looks at the process environment as it
// is at that moment, and at the running executable.
class GameDirFromTheProcess : public testing::Test {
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

TEST_F(GameDirFromTheProcess, ReadsMurvenGameDirAnewOnEveryCallElseTheExecutablesFolder) {
    EXPECT_EQ(game_dir().value().root(), test_program_folder());
    ::setenv("MURVEN_GAME_DIR", "/primeira", 1);
    EXPECT_EQ(game_dir().value().root(), fs::path("/primeira"));
    ::setenv("MURVEN_GAME_DIR", "/segunda", 1);
    EXPECT_EQ(game_dir().value().root(), fs::path("/segunda"));
    // A value that is not text is ignored as if the variable were not set.
    ::setenv("MURVEN_GAME_DIR", "/jogos/\xFF", 1);
    EXPECT_EQ(game_dir().value().root(), test_program_folder());
    ::unsetenv("MURVEN_GAME_DIR");
    EXPECT_EQ(game_dir().value().root(), test_program_folder());
}

// The executable's side, with its path given.
struct ExecutableCase {
    const char* name;
    platform::Expected<fs::path, std::string> (*source)();
    bool ok;
    std::string expected;
};

TEST(GameDir, UsesTheExecutablesParentOrSaysWhyNot) {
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
            const auto dir = game_dir(EnvLookup{state, {}}, c.source);
            ASSERT_EQ(dir.has_value(), c.ok);
            if (c.ok) {
                EXPECT_EQ(dir->root().native(), c.expected);
            } else {
                EXPECT_EQ(dir.error(), c.expected);
            }
        }
    }
}

} // namespace
