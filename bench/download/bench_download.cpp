// Download benchmark: 200 files (1 KiB to 64 MiB, 1 GiB in all) from a loopback server, six
// at once, by our StreamLoop, by curl (six processes at a time) and by aria2c -j6, measured
// in the same run. Prints wall time, throughput and CPU time, and our ratios to the peers.
//
//   bench_download generate <data folder>
//   bench_download run <data folder> <output folder> [--rounds N]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/crypto/sha256.h"
#include "platform/http/carried_roots.h"
#include "platform/http/client.h"
#include "platform/os/descriptor_linux.h"
#include "support/child_process.h"
#include "support/http/server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t file_count = 200;
constexpr std::uint64_t smallest = 1024;
constexpr std::uint64_t largest = 64ull << 20;
constexpr std::uint64_t total = 1ull << 30;
constexpr std::size_t in_flight = 6;

std::string file_name(std::size_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "f%03zu.bin", index);
    return name;
}

// Sizes spread evenly on a log scale from 1 KiB to 64 MiB, the ones between the two ends
// scaled so that the whole is exactly 1 GiB.
std::vector<std::uint64_t> file_sizes() {
    std::vector<double> raw(file_count);
    for (std::size_t i = 0; i < file_count; ++i)
        raw[i] = std::exp(std::log(double(smallest)) +
                          (std::log(double(largest)) - std::log(double(smallest))) * double(i) /
                              double(file_count - 1));
    double middle = 0;
    for (std::size_t i = 1; i < file_count - 1; ++i)
        middle += raw[i];
    const double scale = double(total - smallest - largest) / middle;
    std::vector<std::uint64_t> sizes(file_count);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < file_count; ++i) {
        const double scaled = (i == 0 || i == file_count - 1) ? raw[i] : raw[i] * scale;
        sizes[i] = std::clamp<std::uint64_t>(std::uint64_t(scaled), smallest, largest);
        sum += sizes[i];
    }
    // Rounding leaves a few bytes over or under; the second largest file takes them.
    sizes[file_count - 2] += total - sum;
    return sizes;
}

int generate(const fs::path& folder) {
    fs::create_directories(folder);
    std::vector<char> block(4 << 20);
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    const auto sizes = file_sizes();
    for (std::size_t i = 0; i < file_count; ++i) {
        std::ofstream out(folder / file_name(i), std::ios::binary);
        for (std::uint64_t left = sizes[i]; left > 0;) {
            for (std::size_t at = 0; at + 8 <= block.size(); at += 8) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                std::memcpy(block.data() + at, &state, 8);
            }
            const std::size_t piece = std::min<std::uint64_t>(left, block.size());
            out.write(block.data(), static_cast<std::streamsize>(piece));
            left -= piece;
        }
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", (folder / file_name(i)).c_str());
            return 1;
        }
    }
    std::printf("generated %zu files, %llu bytes, in %s\n", file_count,
                static_cast<unsigned long long>(total), folder.c_str());
    return 0;
}

struct Measure {
    double seconds = 0;
    double cpu_seconds = 0;
    bool ok = false;
};

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double children_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Writes one body to its file in pieces of 1 MiB, optionally hashing it as it streams.
struct FileSink : platform::http::StreamHandler {
    platform::os::Descriptor fd;
    std::string buffer;
    platform::crypto::Sha256* hash = nullptr;
    bool* failed = nullptr;
    std::function<void()> next;

    bool flush() {
        const char* data = buffer.data();
        std::size_t left = buffer.size();
        while (left > 0) {
            const ssize_t wrote = ::write(fd.get(), data, left);
            if (wrote <= 0)
                return false;
            data += wrote;
            left -= static_cast<std::size_t>(wrote);
        }
        buffer.clear();
        return true;
    }
    platform::http::Flow on_head(const platform::http::ResponseHead& head) override {
        return head.status == 200 ? platform::http::Flow::proceed : platform::http::Flow::stop;
    }
    platform::http::Flow on_chunk(std::string_view chunk) override {
        if (hash != nullptr)
            hash->update(chunk);
        buffer.append(chunk);
        if (buffer.size() >= (1u << 20) && !flush())
            return platform::http::Flow::stop;
        return platform::http::Flow::proceed;
    }
    void on_finish(platform::Expected<void, platform::http::Error> result) override {
        if (!result || !flush())
            *failed = true;
        if (hash != nullptr)
            hash->digest();
        fd.reset();
        next();
    }
};

Measure run_ours(const std::vector<std::string>& urls, const fs::path& out, bool hashing) {
    platform::http::ClientSettings settings;
    settings.user_agent = "bench/1";
    settings.root_certificates = std::string(platform::http::carried_roots());
    auto client = platform::http::Client::create(settings);
    if (!client)
        return {};
    const auto started = Clock::now();
    const double cpu_started = thread_cpu_seconds();
    platform::http::StreamLoop loop(*client);
    std::vector<FileSink> sinks(urls.size());
    std::vector<platform::crypto::Sha256> hashes(hashing ? in_flight * 2 : 0);
    std::size_t next = 0;
    bool failed = false;
    std::function<void()> start_next = [&] {
        if (next == urls.size())
            return;
        FileSink& sink = sinks[next];
        const fs::path target = out / fs::path(urls[next]).filename();
        sink.fd.reset(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        sink.failed = &failed;
        sink.next = start_next;
        sink.hash = hashing ? &hashes[next % hashes.size()] : nullptr;
        if (!sink.fd)
            failed = true;
        else
            loop.start(urls[next], sink);
        ++next;
    };
    for (std::size_t i = 0; i < in_flight; ++i)
        start_next();
    loop.run();
    return {std::chrono::duration<double>(Clock::now() - started).count(),
            thread_cpu_seconds() - cpu_started, !failed};
}

Measure run_command(const std::string& command) {
    const auto started = Clock::now();
    const double cpu_started = children_cpu_seconds();
    test_support::ChildProcess child({"/bin/sh", "-c", command}, test_support::ChildOptions{});
    if (!child.started())
        return {};
    const int code = child.wait();
    return {std::chrono::duration<double>(Clock::now() - started).count(),
            children_cpu_seconds() - cpu_started, code == 0};
}

bool same_sizes(const fs::path& data, const fs::path& out) {
    for (std::size_t i = 0; i < file_count; ++i) {
        std::error_code error;
        if (fs::file_size(out / file_name(i), error) != fs::file_size(data / file_name(i)))
            return false;
    }
    return true;
}

int run(const fs::path& data, const fs::path& out, int rounds) {
    test_support::http::LoopbackServer server;
    server.serve_folder(data);
    std::vector<std::string> urls;
    const fs::path list = out.parent_path() / "urls.txt";
    {
        std::ofstream file(list);
        for (std::size_t i = 0; i < file_count; ++i) {
            std::string path = "/";
            path += file_name(i);
            urls.push_back(server.url(path));
            file << urls.back() << '\n';
        }
    }
    // Read the data once so that every tool is served from the page cache alike.
    std::vector<char> sink(4 << 20);
    for (std::size_t i = 0; i < file_count; ++i) {
        std::ifstream in(data / file_name(i), std::ios::binary);
        while (in.read(sink.data(), static_cast<std::streamsize>(sink.size())) || in.gcount()) {
        }
    }

    const std::string out_text = out.string();
    struct Tool {
        const char* name;
        std::function<Measure()> measure;
        Measure best;
    };
    std::vector<Tool> tools = {
        {"ours (StreamLoop)", [&] { return run_ours(urls, out, false); }, {}},
        {"ours + SHA-256", [&] { return run_ours(urls, out, true); }, {}},
        {"curl x6 processes",
         [&] {
             return run_command("cd '" + out_text + "' && xargs -P6 -n1 curl -sS --fail -O < '" +
                                list.string() + "'");
         },
         {}},
        {"aria2c -j6",
         [&] {
             return run_command("aria2c -q -j6 -x1 --file-allocation=none "
                                "--allow-overwrite=true --auto-file-renaming=false -d '" +
                                out_text + "' -i '" + list.string() + "'");
         },
         {}},
    };
    for (int round = 0; round < rounds; ++round) {
        for (Tool& tool : tools) {
            fs::remove_all(out);
            fs::create_directories(out);
            Measure measure = tool.measure();
            measure.ok = measure.ok && same_sizes(data, out);
            if (!measure.ok) {
                std::fprintf(stderr, "%s failed\n", tool.name);
                return 1;
            }
            if (tool.best.seconds == 0 || measure.seconds < tool.best.seconds)
                tool.best = measure;
        }
    }
    fs::remove_all(out);

    const double gib = double(total) / double(1ull << 30);
    std::printf("%zu files, 1 KiB..64 MiB, %.2f GiB, %zu at once, best of %d round(s)\n",
                file_count, gib, in_flight, rounds);
    std::printf("%-20s %9s %10s %9s\n", "tool", "wall s", "MiB/s", "cpu s");
    for (const Tool& tool : tools)
        std::printf("%-20s %9.3f %10.1f %9.3f\n", tool.name, tool.best.seconds,
                    double(total) / double(1 << 20) / tool.best.seconds, tool.best.cpu_seconds);
    const Measure& ours = tools[0].best;
    for (std::size_t peer = 2; peer < tools.size(); ++peer)
        std::printf("ours vs %-14s throughput x%.2f, cpu x%.2f\n", tools[peer].name,
                    tools[peer].best.seconds / ours.seconds,
                    ours.cpu_seconds / tools[peer].best.cpu_seconds);
    const double fastest_peer = std::min(tools[2].best.seconds, tools[3].best.seconds);
    std::printf("target (at least as fast as the faster peer): %s\n",
                ours.seconds <= fastest_peer ? "met" : "NOT met");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "generate")
        return generate(args[1]);
    if (args.size() >= 3 && args[0] == "run") {
        int rounds = 2;
        if (args.size() == 5 && args[3] == "--rounds")
            rounds = std::max(1, std::stoi(args[4]));
        return run(args[1], args[2], rounds);
    }
    std::fprintf(stderr, "usage: bench_download generate <data folder>\n"
                         "       bench_download run <data folder> <output folder> "
                         "[--rounds N]\n");
    return 2;
}
