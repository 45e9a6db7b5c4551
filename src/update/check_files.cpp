#include "update/check_files.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/crypto/sha256.h"
#include "platform/os/file.h"
#include "update/entry_path.h"
#include "update/hash_cache.h"
#include "update/progress.h"

namespace murven {

namespace {

constexpr std::size_t hash_read_size = 1 << 20;

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct Verified {
    std::uint64_t size = 0;
    std::uint64_t mtime = 0;
};

// The file's size and mtime when it matches the entry; nothing when it must be fetched.
std::optional<Verified> verify(const ManifestFile& entry, const std::filesystem::path& target,
                               const CacheLookup& old_cache) {
    const auto info = platform::os::file_info(target);
    if (!info || !info->mtime)
        return std::nullopt;
    if (info->size != entry.size)
        return std::nullopt;
    const std::string expected = ascii_lower(entry.sha256);
    const CacheLookup::Member* cached = old_cache.find(entry.path);
    if (cached != nullptr && cached->size == info->size && cached->mtime == *info->mtime) {
        // Taken as stored: a digest stored in upper case never matches, and the file is
        // fetched again.
        if (cached->digest != expected)
            return std::nullopt;
    } else {
        const auto digest = hash_file(target);
        if (!digest || *digest != expected)
            return std::nullopt;
    }
    return Verified{info->size, *info->mtime};
}

} // namespace

platform::Expected<std::string, platform::os::Error> hash_file(const std::filesystem::path& path) {
    auto file = platform::os::File::open_read(path);
    if (!file)
        return platform::unexpected(std::move(file.error()));
    const auto buffer = std::make_unique_for_overwrite<char[]>(hash_read_size);
    platform::crypto::Sha256 sha;
    while (true) {
        auto got = file->read(std::span<char>(buffer.get(), hash_read_size));
        if (!got)
            return platform::unexpected(std::move(got.error()));
        if (*got == 0)
            break;
        sha.update(std::string_view(buffer.get(), *got));
    }
    return sha.digest();
}

std::vector<ManifestFile> check_files(webshell::AppHandle& app,
                                      const std::filesystem::path& game_dir,
                                      std::vector<ManifestFile> entries, std::uint64_t total) {
    // The new cache holds an entry only when the file's digest equals the entry's digest in
    // lower case, so a member is the entry's index with the size and mtime found; its digest
    // is written from the entry. This keeps a large folder's cache small in memory.
    struct Member {
        std::size_t entry;
        std::uint64_t size;
        std::uint64_t mtime;
    };
    std::vector<Member> members;
    std::vector<ManifestFile> queue;
    {
        const CacheLookup old_cache = CacheLookup::load(game_dir);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const ManifestFile& entry = entries[i];
            const auto target = resolve_entry_path(game_dir, entry.path, entry.is_program);
            if (!target)
                continue; // refused: neither queued nor cached, and no event for this index
            if (const auto verified = verify(entry, *target, old_cache))
                members.push_back({i, verified->size, verified->mtime});
            else
                queue.push_back(entry);
            const std::uint64_t index = i;
            if (index % CHECK_PROGRESS_STEP == 0 || index + 1 == total)
                emit_progress(app, {PHASE_CHECKING, index + 1, total, 0, 0});
        }
    }

    // A path verified twice keeps its later result.
    std::vector<std::size_t> order(members.size());
    for (std::size_t m = 0; m < members.size(); ++m)
        order[m] = m;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return entries[members[a].entry].path < entries[members[b].entry].path;
    });
    HashCacheWriter writer(game_dir);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Member& member = members[order[k]];
        const std::string& path = entries[member.entry].path;
        if (k + 1 < order.size() && entries[members[order[k + 1]].entry].path == path)
            continue;
        writer.add(path, member.size, member.mtime, ascii_lower(entries[member.entry].sha256));
    }
    writer.finish();
    return queue;
}

} // namespace murven
