// The game folder: where the game client's files live, and the one place that says where
// each file of it lies. Each command resolves it once, at its start, and hands it down.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/expected.h"
#include "platform/os/env.h"
#include "platform/os/executable_path.h"
#include "update/manifest.h"

namespace murven {

inline constexpr std::string_view game_dir_variable = "MURVEN_GAME_DIR";
// The game client, which `play` starts; the first of PROGRAM_FILES.
inline constexpr std::string_view client_file_name = "otclient.exe";
inline constexpr std::string_view cache_file_name = "launcher-cache.json";
inline constexpr std::string_view cache_temp_file_name = "launcher-cache.json.tmp";

// A manifest entry whose path passed the rules, as PlacedEntries hands it out.
struct PlacedEntry {
    const ManifestFile& file;
    // Where the entry stood in the list given to GameFolder::place, refused entries counted.
    std::uint64_t index = 0;
};

// The manifests' entries whose paths passed the rules. Made only by GameFolder::place, once,
// as the manifests are read: a path is judged there and nowhere else, and an entry that is
// refused there goes no further. Their places in the folder are GameFolder::target's to say.
class PlacedEntries {
public:
    PlacedEntries() = default;

    std::size_t size() const { return m_files.size(); }
    bool empty() const { return m_files.empty(); }
    PlacedEntry operator[](std::size_t k) const { return {m_files[k], m_indices[k]}; }

    // Moves entry `k` of `from` to the end of this list; `from` keeps an emptied entry there.
    void take(PlacedEntries& from, std::size_t k) {
        m_files.push_back(std::move(from.m_files[k]));
        m_indices.push_back(from.m_indices[k]);
    }

private:
    friend class GameFolder;

    // The list as read, refused entries taken out where it lies: a folder of many files
    // never holds its list twice.
    std::vector<ManifestFile> m_files;
    std::vector<std::uint64_t> m_indices;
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

    // The entries whose paths are accepted (see is_refused_entry_path), in the order given.
    PlacedEntries place(std::vector<ManifestFile> files) const;
    // An accepted entry's target: the folder joined with its manifest path exactly as
    // written. Joined when it is needed rather than kept with every entry, which for a
    // folder of many files would hold all of them at once through the verification stage.
    std::filesystem::path::string_type target(PlacedEntry entry) const {
        return join(entry.file.path);
    }

    // PROGRAM_FILES in the folder, in their order, each with its old copy: the same names
    // that the download stage swaps a program entry through.
    std::vector<ProgramFile> program_files() const;
    // The game client, client_file_name in the folder.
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
game_dir(const platform::os::EnvLookup& variable = platform::os::lookup_env(game_dir_variable),
         ExecutablePathSource executable_path = &platform::os::executable_path);

} // namespace murven
