// Which manifest paths may be written in the game folder, and where they land.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace murven {

// The only names that the program manifest may deliver: the game client's executable and
// the files that go with it. Stale ".old" copies are looked for in this order.
inline constexpr std::array<std::string_view, 4> PROGRAM_FILES = {
    "otclient.exe",
    "cacert.pem",
    "config.ini",
    "otclientrc.lua",
};

// The target of a manifest entry in `game_dir`, or nothing when the entry is refused.
//  - A program entry must be one of PROGRAM_FILES exactly (same bytes, same case).
//  - A data entry is refused when it is empty, ends in ".exe" or ".dll" in any letter case,
//    holds "\" or ":", begins with "/", is "." or begins with "./", or has a ".." part.
//    The same rules hold on every system, so a manifest is judged alike everywhere.
//  - Either kind is refused when it holds a NUL, which would cut the path short in the
//    system's file calls.
// The target is `game_dir` joined with the path exactly as written (see join_in_game_dir).
std::optional<std::filesystem::path> resolve_entry_path(const std::filesystem::path& game_dir,
                                                        std::string_view manifest_path,
                                                        bool is_program);

// The same target in the system's native spelling, for a caller that looks at many entries
// (building a std::filesystem::path splits its text into parts, which costs more than the
// file call that follows).
std::optional<std::filesystem::path::string_type>
resolve_entry_native(const std::filesystem::path& game_dir, std::string_view manifest_path,
                     bool is_program);

// `game_dir` joined with the relative UTF-8 path `relative` as written: one native separator
// between them unless `game_dir` is empty or already ends in a separator; repeated,
// trailing and "." parts of `relative` are kept. `relative` must not be absolute.
std::filesystem::path join_in_game_dir(const std::filesystem::path& game_dir,
                                       std::string_view relative);

} // namespace murven
