// The verification stage: which entries of the manifests the game folder does not already
// hold exactly as published.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/base/expected.h"
#include "platform/os/error.h"
#include "update/game_folder.h"

namespace webshell {
class AppHandle;
}

namespace murven {

// "checking" events go out after entry 0, every CHECK_PROGRESS_STEP-th entry and the last.
inline constexpr std::uint64_t CHECK_PROGRESS_STEP = 150;

// Compares every entry with the game folder (size, then SHA-256, the digest taken from the
// hash cache when size and whole-second last-write time match it), sends the "checking"
// events, rewrites the hash cache and returns the entries that need fetching, in list
// order, as they were given. Blocking; never fails: a file that cannot be examined is
// queued, a cache that cannot be read counts as empty.
// `entries` are those of the list whose paths were accepted (GameFolder::place); `total`
// counts the refused ones too, which send no event of their own.
PlacedEntries check_files(webshell::AppHandle& app, const GameFolder& folder, PlacedEntries entries,
                          std::uint64_t total);

// The SHA-256 of a file as lower-case hexadecimal, read in pieces so that memory stays
// flat whatever the file's size.
platform::Expected<std::string, platform::os::Error> hash_file(const std::filesystem::path& path);

} // namespace murven
