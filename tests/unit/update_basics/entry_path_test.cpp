#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/path_text.h"
#include "update/entry_path.h"
#include "update/game_folder.h"

namespace {

namespace fs = std::filesystem;
using murven::GameFolder;
using murven::PROGRAM_FILES;

struct Case {
    std::string manifest_path;
    bool is_program;
    // The joined text when accepted, nothing when refused.
    std::optional<std::string> target;
};

// A joined path as UTF-8 text, with the separators that Windows joins with ("\") written as
// "/", so that one table of cases serves both systems.
std::string as_text(const fs::path::string_type& native) {
    const std::u8string utf8 = fs::path(native).u8string();
    std::string text(utf8.begin(), utf8.end());
    if constexpr (fs::path::preferred_separator != '/')
        std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

void check(const fs::path& game_dir, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.manifest_path + "\" " + (c.is_program ? "program" : "data"));
        const GameFolder folder(game_dir);
        const auto placed =
            folder.place({murven::ManifestFile{c.manifest_path, "", 0, "", c.is_program}});
        ASSERT_EQ(placed.size(), c.target ? 1u : 0u);
        if (c.target) {
            const auto target = folder.target(placed[0]);
            EXPECT_EQ(as_text(target), *c.target);
            // Built without splitting a path into parts, and still the platform's joining:
            // the same text, separators included.
            EXPECT_EQ(target, (game_dir / platform::os::path_from_utf8(c.manifest_path)).native());
        }
    }
}

TEST(EntryPath, JudgesDataEntriesByTheWindowsRules) {
    check("/jogos", {
                        {"data/things.dat", false, "/jogos/data/things.dat"},
                        {"Data/Sub/File.TXT", false, "/jogos/Data/Sub/File.TXT"},
                        {"a//b", false, "/jogos/a//b"},
                        {"a/./b", false, "/jogos/a/./b"},
                        {"a/", false, "/jogos/a/"},
                        {"a/.", false, "/jogos/a/."},
                        {"./a", false, std::nullopt},
                        {".", false, std::nullopt},
                        {"a/../b", false, std::nullopt},
                        {"..", false, std::nullopt},
                        {"../a", false, std::nullopt},
                        {"a/..", false, std::nullopt},
                        {"/a", false, std::nullopt},
                        {"//server/share/a", false, std::nullopt},
                        {"C:/a", false, std::nullopt},
                        {"C:a", false, std::nullopt},
                        {"file.txt:stream", false, std::nullopt},
                        {"a\\b", false, std::nullopt},
                        {"x.EXE", false, std::nullopt},
                        {"lib/Tools.Dll", false, std::nullopt},
                        {"a.eXe", false, std::nullopt},
                        {".exe", false, std::nullopt},
                        {"", false, std::nullopt},
                        // Names that only look like folder references are plain names.
                        {"...", false, "/jogos/..."},
                        {"..a", false, "/jogos/..a"},
                        {".a/b", false, "/jogos/.a/b"},
                        {"a/.../b", false, "/jogos/a/.../b"},
                        // Only the very end counts for the extension test.
                        {"game.exe.bak", false, "/jogos/game.exe.bak"},
                        {"lib.dll/readme", false, "/jogos/lib.dll/readme"},
                        {"exe", false, "/jogos/exe"},
                        {"a.ex\xC3\xA9", false, "/jogos/a.ex\xC3\xA9"},
                        {"imagens/cora\xC3\xA7\xC3\xA3o.png", false,
                         "/jogos/imagens/cora\xC3\xA7\xC3\xA3o.png"},
                        // The program names mean nothing special to the updater manifest...
                        {"config.ini", false, "/jogos/config.ini"},
                        {"cacert.pem", false, "/jogos/cacert.pem"},
                        // ...except that its executable is refused by extension.
                        {"otclient.exe", false, std::nullopt},
                    });
}

// A NUL (written \u0000 in the manifest) ends a path for the system's file calls: the file
// written would be another one than the name that passed the tests, here the program file.
TEST(EntryPath, RefusesAPathHoldingANul) {
    using namespace std::string_literals;
    check("/jogos", {
                        {"otclient.exe\0.txt"s, false, std::nullopt},
                        {"data/a\0b"s, false, std::nullopt},
                        {"\0"s, false, std::nullopt},
                        {"config.ini\0"s, true, std::nullopt},
                    });
}

TEST(EntryPath, AcceptsOnlyTheListedProgramFilesExactly) {
    std::vector<Case> cases;
    cases.reserve(PROGRAM_FILES.size());
    for (const std::string_view name : PROGRAM_FILES)
        cases.push_back({std::string(name), true, "/jogos/" + std::string(name)});
    for (const char* refused :
         {"OTCLIENT.EXE", "Config.ini", "./config.ini", "bin/cacert.pem", "otclient.exe ",
          "otclient", "data/things.dat", "", "..", "otclientrc.lua/"})
        cases.push_back({refused, true, std::nullopt});
    check("/jogos", cases);
}

TEST(EntryPath, ListsTheProgramFilesInOrder) {
    const std::vector<std::string_view> expected = {"otclient.exe", "cacert.pem", "config.ini",
                                                    "otclientrc.lua"};
    EXPECT_EQ(std::vector<std::string_view>(PROGRAM_FILES.begin(), PROGRAM_FILES.end()), expected);
}

TEST(EntryPath, JoinsWithOneSeparatorUnlessTheFolderEndsInOneOrIsEmpty) {
    check("", {
                  {"data/things.dat", false, "data/things.dat"},
                  {"a//b/", false, "a//b/"},
                  {"config.ini", true, "config.ini"},
              });
    check("/jogos/",
          {{"data/x", false, "/jogos/data/x"}, {"otclient.exe", true, "/jogos/otclient.exe"}});
    check("/jogos//", {{"data/x", false, "/jogos//data/x"}});
    check("cliente", {{"data/x", false, "cliente/data/x"}});
    check("  cliente  ", {{"data/x", false, "  cliente  /data/x"}});
    check("/", {{"data/x", false, "/data/x"}});
    // On Linux a backslash is part of a folder's name, not a separator: joining straight
    // onto it would name a file beside the game folder instead of one inside it. On Windows
    // it is a separator like "/".
    if constexpr (fs::path::preferred_separator == '/')
        check("/jogos\\", {{"data/x", false, "/jogos\\/data/x"}});
    else
        check("/jogos\\", {{"data/x", false, "/jogos/data/x"}});
}

TEST(GameFolder, NamesTheClientTheProgramFilesWithTheirOldCopiesAndTheCache) {
    for (const char* root : {"/jogos", "/jogos/", ""}) {
        SCOPED_TRACE(std::string("folder \"") + root + "\"");
        const GameFolder folder{fs::path(root)};
        const std::string prefix = root[0] == '\0' ? "" : "/jogos/";
        const auto files = folder.program_files();
        ASSERT_EQ(files.size(), PROGRAM_FILES.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(as_text(files[i].file.native()), prefix + std::string(PROGRAM_FILES[i]));
            EXPECT_EQ(as_text(files[i].old.native()),
                      prefix + std::string(PROGRAM_FILES[i]) + ".old");
        }
        EXPECT_EQ(as_text(folder.client().native()), prefix + "otclient.exe");
        EXPECT_EQ(as_text(folder.cache().file.native()), prefix + "launcher-cache.json");
        EXPECT_EQ(as_text(folder.cache().temp.native()), prefix + "launcher-cache.json.tmp");
    }
}

} // namespace
