// The game folder: where the game client's files live, and the one place that says where
// each file of it lies. Each command resolves it once, at its start, and hands it down.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/expected.h"
#include "platform/os/env.h"
#include "platform/os/executable_path.h"
#include "update/manifest.h"

namespace murven {

inline constexpr std::string_view GAME_DIR_VARIABLE = "MURVEN_GAME_DIR";
// The game client, which `play` starts; the first of PROGRAM_FILES.
inline constexpr std::string_view CLIENT_FILE_NAME = "otclient.exe";
inline constexpr std::string_view CACHE_FILE_NAME = "launcher-cache.json";
inline constexpr std::string_view CACHE_TEMP_FILE_NAME = "launcher-cache.json.tmp";

// A manifest entry whose path passed the rules, with its place in the game folder. Made
// only by GameFolder::place, once, as the manifests are read: a path is judged and joined
// onto the folder there and nowhere else, and an entry that is refused there goes no further.
struct PlacedEntry {
    ManifestFile file;
    // The file's place, in the system's native spelling; never empty.
    std::filesystem::path::string_type target;
    // Where the entry stood in the list given to `place`, refused entries counted.
    std::uint64_t index = 0;
};

// The files beside a target: its folder and the ".part" and ".old" names, made from the
// target's last name; a target written "a/" or "a/." is named by "a", so it gets "a.part".
struct SideFiles {
    std::filesystem::path folder; // empty when the target has none
    std::filesystem::path part;
    std::filesystem::path old;
};
SideFiles side_files(const std::filesystem::path& target);

// A program file and the old copy that its previous version is set aside as.
struct ProgramFile {
    std::filesystem::path file;
    std::filesystem::path old;
};

// The hash cache's file and the temporary file that it is written through.
struct CacheFiles {
    std::filesystem::path file;
    std::filesystem::path temp;
};

class GameFolder {
public:
    // The folder exactly as given; nothing on disk is looked at.
    explicit GameFolder(std::filesystem::path root) : m_root(std::move(root)) {}

    const std::filesystem::path& root() const { return m_root; }

    // An entry's target: the folder joined with its manifest path exactly as written, or
    // nothing when the path is refused (see is_refused_entry_path).
    std::optional<std::filesystem::path::string_type>
    resolve_entry_path(std::string_view manifest_path, bool is_program) const;
    // The entries whose paths are accepted, with their targets, in the order given.
    std::vector<PlacedEntry> place(std::vector<ManifestFile> files) const;

    // PROGRAM_FILES in the folder, in their order, each with its old copy: the same names
    // that the download stage swaps a program entry through.
    std::vector<ProgramFile> program_files() const;
    // The game client, CLIENT_FILE_NAME in the folder.
    std::filesystem::path client() const;
    CacheFiles cache() const;

private:
    // The folder joined with the relative UTF-8 path `relative` as written: one native
    // separator between them unless the folder is empty or already ends in a separator;
    // repeated, trailing and "." parts of `relative` are kept. The same text as the
    // platform's joining (path's operator/) gives, built without splitting a path into
    // parts, which for a folder of many files costs more than the file call that follows.
    std::filesystem::path::string_type join(std::string_view relative) const;

    std::filesystem::path m_root;
};

// Where the executable is; tests give other answers.
using ExecutablePathSource = platform::Expected<std::filesystem::path, std::string> (*)();

// The game folder: the value of MURVEN_GAME_DIR when it is present and valid UTF-8, taken as
// it is (the empty value gives the empty path); otherwise the folder of the running
// executable, which `executable_path` is asked for only then. Nothing is kept between calls
// and nothing on disk is touched. Fails with the system's text when the executable's path
// cannot be had, or "pasta do launcher não encontrada" when that path has no folder above it.
platform::Expected<GameFolder, std::string>
game_dir(const platform::os::EnvLookup& variable = platform::os::lookup_env(GAME_DIR_VARIABLE),
         ExecutablePathSource executable_path = &platform::os::executable_path);

} // namespace murven
