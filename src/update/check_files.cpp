#include "update/check_files.h"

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
    std::string digest;
};

// The file's size, mtime and digest when it matches the entry; nothing when it must be
// fetched.
std::optional<Verified> verify(const ManifestFile& entry, const std::filesystem::path& target,
                               const HashCache& old_cache) {
    const auto info = platform::os::file_info(target);
    if (!info || !info->mtime)
        return std::nullopt;
    if (info->size != entry.size)
        return std::nullopt;
    Verified verified{info->size, *info->mtime, {}};
    const auto cached = old_cache.find(entry.path);
    if (cached != old_cache.end() && cached->second.size == info->size &&
        cached->second.mtime == *info->mtime) {
        // Taken as stored: a digest stored in upper case never matches, and the file is
        // fetched again.
        verified.digest = cached->second.digest;
    } else {
        auto digest = hash_file(target);
        if (!digest)
            return std::nullopt;
        verified.digest = std::move(*digest);
    }
    if (verified.digest != ascii_lower(entry.sha256))
        return std::nullopt;
    return verified;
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
    const HashCache old_cache = load_hash_cache(game_dir);
    HashCache new_cache;
    std::vector<ManifestFile> queue;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ManifestFile& entry = entries[i];
        const auto target = resolve_entry_path(game_dir, entry.path, entry.is_program);
        if (!target)
            continue; // refused: neither queued nor cached, and no event for this index
        if (auto verified = verify(entry, *target, old_cache)) {
            new_cache.insert_or_assign(entry.path, CacheEntry{verified->size, verified->mtime,
                                                              std::move(verified->digest)});
        } else {
            queue.push_back(entry);
        }
        const std::uint64_t index = i;
        if (index % CHECK_PROGRESS_STEP == 0 || index + 1 == total)
            emit_progress(app, {PHASE_CHECKING, index + 1, total, 0, 0});
    }
    save_hash_cache(game_dir, new_cache);
    return queue;
}

} // namespace murven
