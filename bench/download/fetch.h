// The benchmark's own download client: URLs fetched six at once through one StreamLoop,
// each body written to the file of its name. The Linux benchmark calls it in its own process
// and download_client, built for Windows, runs it under Wine, so the two figures differ by the
// system underneath and nothing else.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

inline constexpr std::size_t in_flight = 6;

struct FetchTimes {
    double seconds = 0;
    // CPU time of the thread that ran the loop (libcurl runs in it too).
    double cpu_seconds = 0;
    bool ok = false;
};

enum class Hashing { off, on };

// Fetches every URL into `out` (the file named by the URL's last part), each body hashed with
// SHA-256 as it streams when asked.
FetchTimes fetch_all(const std::vector<std::string>& urls, const std::filesystem::path& out,
                     Hashing hashing);

// User and system CPU time of the calling thread (cpu_time_linux.cpp, cpu_time_windows.cpp).
double thread_cpu_seconds();

} // namespace bench
