// The hash cache: for every file that the verification stage found good, its size, its
// last-write time in whole seconds and its SHA-256, so that an unchanged file is not read
// again on the next start. Kept in the game folder as launcher-cache.json.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

namespace murven {

inline constexpr std::string_view CACHE_FILE_NAME = "launcher-cache.json";
inline constexpr std::string_view CACHE_TEMP_FILE_NAME = "launcher-cache.json.tmp";

struct CacheEntry {
    std::uint64_t size = 0;
    std::uint64_t mtime = 0; // whole seconds since 1970-01-01 00:00:00 UTC
    std::string digest;      // as written in the file; lower-case hexadecimal when we wrote it
    bool operator==(const CacheEntry&) const = default;
};

// Keyed by the manifest path exactly as the manifest wrote it.
using HashCache = std::unordered_map<std::string, CacheEntry>;

// Reads the cache file's text: one object whose every member is [size, mtime, digest] with
// two unsigned 64-bit integers in plain decimal and a string. A repeated member name keeps
// its last value. Anything else, the smallest deviation included, gives an empty cache.
HashCache parse_hash_cache(std::string_view text);

// The compact written form: {"path":[size,mtime,"digest"],...}, members in map order.
std::string write_hash_cache(const HashCache& cache);

// The old cache of `game_dir`: empty when the file is missing, unreadable or malformed.
HashCache load_hash_cache(const std::filesystem::path& game_dir);

// Writes the cache through CACHE_TEMP_FILE_NAME and a rename over the cache file. Best
// effort: a failed write leaves the old file (and perhaps a partly written .tmp); false then.
bool save_hash_cache(const std::filesystem::path& game_dir, const HashCache& cache);

} // namespace murven
