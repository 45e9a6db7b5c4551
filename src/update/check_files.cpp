#include "update/check_files.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/crypto/sha256.h"
#include "platform/os/blocking_pool.h"
#include "platform/os/file.h"
#include "platform/text/ascii.h"
#include "update/hash_cache.h"
#include "update/progress.h"

namespace murven {

using platform::text::ascii_lower;

namespace {

constexpr std::size_t hash_read_size = 1 << 20;

// Whether `digest` equals the manifest's digest with its ASCII letters lower-cased (same
// length, same bytes), without building the lower-cased copy for every entry.
bool equals_lowered(std::string_view digest, std::string_view manifest_digest) {
    if (digest.size() != manifest_digest.size())
        return false;
    for (std::size_t k = 0; k < digest.size(); ++k)
        if (digest[k] != ascii_lower(manifest_digest[k]))
            return false;
    return true;
}

// What is known of one entry before its file is read.
struct Examined {
    enum class Step {
        queue, // missing, unreadable, before 1970, of another size or digest
        good,  // its cached digest matches
        hash,  // its file must be read and hashed
    };
    Step step = Step::queue;
    std::uint64_t size = 0;
    std::uint64_t mtime = 0;
    std::shared_ptr<struct HashJob> job;
};

// One file hashed on the pool while the stage goes through the entries before it.
struct HashJob {
    std::filesystem::path target;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::optional<std::string> digest; // none when the read failed

    void run() {
        auto computed = hash_file(target);
        const std::lock_guard lock(mutex);
        if (computed)
            digest = std::move(*computed);
        done = true;
        finished.notify_all();
    }
    std::optional<std::string> wait() {
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return done; });
        return std::move(digest);
    }
};

Examined examine(const GameFolder& folder, PlacedEntry placed, const CacheLookup& old_cache,
                 platform::os::MetadataReader& metadata) {
    Examined examined;
    const ManifestFile& entry = placed.file;
    auto target = folder.target(placed);
    const auto info = metadata.info(target);
    if (!info)
        return examined; // queued
    const std::optional<std::uint64_t> mtime = info->mtime;
    if (!mtime || info->size != entry.size)
        return examined; // queued
    examined.size = info->size;
    examined.mtime = *mtime;
    const CacheLookup::Member* cached = old_cache.find(entry.path);
    if (cached != nullptr && cached->size == info->size && cached->mtime == *mtime) {
        // Taken as stored: a digest stored in upper case never matches, and the file is
        // fetched again.
        examined.step = equals_lowered(cached->digest, entry.sha256) ? Examined::Step::good
                                                                     : Examined::Step::queue;
        return examined;
    }
    examined.step = Examined::Step::hash;
    examined.job = std::make_shared<HashJob>();
    examined.job->target = std::filesystem::path(std::move(target));
    return examined;
}

// How many files are hashed at once: one per core, so that a cold folder is read as fast
// as the disk and the cores allow, within a few MiB of buffers.
std::size_t hash_lanes() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores == 0 ? 1 : cores, 1, 8);
}

// Entries looked at ahead of the one being decided, at most.
constexpr std::size_t lookahead = 1024;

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

PlacedEntries check_files(webshell::AppHandle& app, const GameFolder& folder, PlacedEntries entries,
                          std::uint64_t total) {
    // The new cache holds an entry only when the file's digest equals the entry's digest in
    // lower case, so a member is the entry's index with the size and mtime found; its digest
    // is written from the entry. This keeps a large folder's cache small in memory.
    struct Member {
        std::size_t entry;
        std::uint64_t size;
        std::uint64_t mtime;
    };
    std::vector<Member> members;
    PlacedEntries queue;
    const CacheFiles cache_files = folder.cache();
    {
        const CacheLookup old_cache = CacheLookup::load(cache_files.file);
        // The entries of a folder mostly follow one another in a manifest.
        platform::os::MetadataReader metadata;
        platform::os::BlockingPool& pool = platform::os::BlockingPool::shared();
        const std::size_t lanes = hash_lanes();
        // Entries are decided, queued, cached and reported strictly in list order; only the
        // reading and hashing of files runs ahead, on the pool, several files at a time.
        std::deque<Examined> window;
        std::size_t next = 0;
        std::size_t hashing = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            while (next < entries.size() &&
                   (window.empty() || (hashing < lanes && window.size() < lookahead))) {
                Examined examined = examine(folder, entries[next], old_cache, metadata);
                if (examined.step == Examined::Step::hash) {
                    ++hashing;
                    const auto job = examined.job;
                    // Without a pool thread the file is hashed here, when its turn comes.
                    if (!pool.spawn([job] { job->run(); }))
                        job->run();
                }
                window.push_back(std::move(examined));
                ++next;
            }
            Examined examined = std::move(window.front());
            window.pop_front();
            bool good = examined.step == Examined::Step::good;
            if (examined.step == Examined::Step::hash) {
                --hashing;
                const auto digest = examined.job->wait();
                good = digest && equals_lowered(*digest, entries[i].file.sha256);
            }
            if (good)
                members.push_back({i, examined.size, examined.mtime});
            else
                queue.take(entries, i); // looked at no more
            // The index counts the refused entries too, which were left out when the list
            // was placed and send no event of their own.
            const std::uint64_t index = entries[i].index;
            if (index % CHECK_PROGRESS_STEP == 0 || index + 1 == total)
                emit_progress(app, {phase_checking, index + 1, total, 0, 0});
        }
    }

    // A path verified twice keeps its later result.
    std::vector<std::size_t> order(members.size());
    for (std::size_t m = 0; m < members.size(); ++m)
        order[m] = m;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return entries[members[a].entry].file.path < entries[members[b].entry].file.path;
    });
    HashCacheWriter writer(cache_files);
    std::string digest; // reused from member to member
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Member& member = members[order[k]];
        const std::string& path = entries[member.entry].file.path;
        if (k + 1 < order.size() && entries[members[order[k + 1]].entry].file.path == path)
            continue;
        digest.assign(entries[member.entry].file.sha256);
        for (char& c : digest)
            c = ascii_lower(c);
        writer.add(path, member.size, member.mtime, digest);
    }
    writer.finish();
    return queue;
}

} // namespace murven
