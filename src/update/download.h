// The download stage: fetches the queued entries, at most MAX_PARALLEL_DOWNLOADS at once,
// each streamed into a ".part" file beside its target while it is hashed, checked by size
// and digest, and only then moved over the target.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/expected.h"
#include "platform/http/client.h"
#include "platform/os/blocking_pool.h"
#include "update/game_folder.h"

namespace webshell {
class AppHandle;
}

namespace murven {

inline constexpr std::size_t MAX_PARALLEL_DOWNLOADS = 6;
inline constexpr unsigned DOWNLOAD_ATTEMPTS = 2;
inline constexpr std::chrono::milliseconds RETRY_PAUSE{2000};

// Success, or the text that the page shows.
using DownloadResult = platform::Expected<void, std::string>;

// What all entries of one run share.
struct DownloadRun {
    const platform::http::Client& client;
    const GameFolder& folder;
    webshell::AppHandle& app;
    std::uint64_t n = 0;           // entries queued
    std::uint64_t total_bytes = 0; // the sum of their sizes
    // Bytes received by all attempts, less those of every failed attempt.
    std::atomic<std::uint64_t>& bytes_counter;
    // Entries finished, with success or their final failure.
    std::atomic<std::uint64_t>& done_counter;
    // Where file work runs.
    platform::os::BlockingPool& pool = platform::os::BlockingPool::shared();
    // Pause before a second attempt; tests shorten it.
    std::chrono::milliseconds retry_pause = RETRY_PAUSE;
};

// Runs every queued entry to its end, on one StreamLoop in the calling thread, and sends
// one "downloading" event per finished entry. One result per entry, in finishing order.
// Entries that name the same target never run at the same time: the later one waits.
std::vector<DownloadResult> download_files(const PlacedEntries& queue, DownloadRun& run);

// The text of a failed request or body for the entry at `manifest_path`: worded for a
// timeout or a connection that could not be set up, else the path and the client's text.
std::string describe_download_error(std::string_view manifest_path,
                                    const platform::http::Error& error);

// `base_url` followed by `manifest_path` with every byte other than an ASCII letter, digit
// or one of "_./-" written as "%" and two upper-case hexadecimal digits.
std::string file_address(std::string_view base_url, std::string_view manifest_path);

} // namespace murven
