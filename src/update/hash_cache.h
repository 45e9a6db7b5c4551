// The hash cache: for every file that the verification stage found good, its size, its
// last-write time in whole seconds and its SHA-256, so that an unchanged file is not read
// again on the next start. Kept in the game folder as launcher-cache.json.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/os/file.h"
#include "update/game_folder.h"

namespace murven {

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

// The old cache as the verification stage looks it up, read by the same strict form: the
// paths and digests are looked up in the file's own text (those with escapes, decoded, in
// one block beside it), so that a folder of many files costs one allocation per member.
class CacheLookup {
public:
    struct Member {
        std::uint64_t size = 0;
        std::uint64_t mtime = 0;
        std::string_view digest;
    };

    // The cache file `file`: empty when it is missing, unreadable or malformed.
    static CacheLookup load(const std::filesystem::path& file);
    static CacheLookup parse(std::string_view text);
    static CacheLookup parse(std::string&& text);

    CacheLookup() = default;
    CacheLookup(CacheLookup&&) = default;
    CacheLookup& operator=(CacheLookup&&) = default;

    const Member* find(std::string_view path) const;
    std::size_t size() const { return m_members.size(); }

private:
    std::unique_ptr<const std::string> m_text;
    std::string m_block;
    std::unordered_map<std::string_view, Member> m_members;
};

// Writes a cache through its temporary file and a rename over the cache file, one member
// at a time, so that the whole text is never held at once. Best effort: a failed create or
// write leaves the old file (and perhaps a partly written .tmp), a failed rename the .tmp;
// finish() then answers false. The caller gives each path once.
class HashCacheWriter {
public:
    explicit HashCacheWriter(CacheFiles files);
    void add(std::string_view path, const CacheEntry& entry) {
        add(path, entry.size, entry.mtime, entry.digest);
    }
    void add(std::string_view path, std::uint64_t size, std::uint64_t mtime,
             std::string_view digest);
    bool finish();

private:
    void write_out();

    CacheFiles m_files;
    platform::os::File m_file;
    bool m_failed = false;
    bool m_first = true;
    std::string m_buffer;
};

} // namespace murven
