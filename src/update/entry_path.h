// Which manifest paths may be written in the game folder.
#pragma once

#include <array>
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

// Whether a manifest path is refused. It looks at the text alone; where an accepted path
// lands is the game folder's to say (GameFolder::target).
//  - A program entry must be one of PROGRAM_FILES exactly (same bytes, same case).
//  - A data entry is refused when it is empty, ends in ".exe" or ".dll" in any letter case,
//    holds "\" or ":", begins with "/", is "." or begins with "./", or has a ".." part.
//    The same rules hold on every system, so a manifest is judged alike everywhere.
//  - Either kind is refused when it holds a NUL, which would cut the path short in the
//    system's file calls.
bool is_refused_entry_path(std::string_view manifest_path, bool is_program);

} // namespace murven
