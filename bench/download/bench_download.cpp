// Download benchmark: 200 files (1 KiB to 64 MiB, 1 GiB in all) from a loopback server, six
// at once, by our StreamLoop, by curl (six processes at a time) and by aria2c -j6, measured
// in the same run. Prints wall time, throughput and CPU time, and our ratios to the peers.
// Given the Windows build of the same client (download_client.wine, written by that build),
// it runs that too, under Wine against the same server in the same rounds, and prints its
// ratios to the Linux figures: what Wine costs is measured here, not assumed.
//
//   bench_download generate <data folder>
//   bench_download run <data folder> <output folder> [--rounds N]
//                      [--windows-client download_client.wine]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "fetch.h"
#include "proc_tree.h"
#include "support/child_process.h"
#include "support/http/server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t file_count = 200;
constexpr std::uint64_t smallest = 1024;
constexpr std::uint64_t largest = 64ull << 20;
constexpr std::uint64_t total = 1ull << 30;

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
    // Under Wine only: the whole process, Wine's start-up included, and the CPU time that
    // Wine's server spent meanwhile (its calls are part of every socket wait under Wine).
    double process_seconds = 0;
    double server_cpu_seconds = 0;
};

double children_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Measure run_ours(const std::vector<std::string>& urls, const fs::path& out,
                 bench::Hashing hashing) {
    const auto times = bench::fetch_all(urls, out, hashing);
    return {times.seconds, times.cpu_seconds, times.ok};
}

// How to run the Windows build's download_client under Wine, as that build writes it beside
// the program (download_client.wine): Wine's variables, Wine, its server and the program.
struct WineClient {
    std::vector<std::string> env;
    std::string wine;
    std::string wineserver;
    std::string program;
};

std::optional<WineClient> read_wine_client(const fs::path& file) {
    std::ifstream in(file);
    WineClient client;
    // The client opens no window: Wine's services must not reach for a screen.
    client.env.push_back("DISPLAY=");
    for (std::string line; std::getline(in, line);) {
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "env")
            client.env.push_back(value);
        else if (key == "wine")
            client.wine = value;
        else if (key == "wineserver")
            client.wineserver = value;
        else if (key == "program")
            client.program = value;
    }
    if (client.wine.empty() || client.wineserver.empty() || client.program.empty() ||
        !fs::exists(client.program))
        return std::nullopt;
    return client;
}

// A Linux path as Windows programs under Wine see it: drive Z: is the whole file system.
std::string wine_path(const fs::path& path) {
    return "Z:" + fs::absolute(path).string();
}

// Runs `argv` to its end with Wine's variables; its exit code.
int run_wine_tool(const WineClient& client, const std::vector<std::string>& argv,
                  const fs::path& output) {
    test_support::ChildOptions options;
    options.env = client.env;
    options.output_file = output;
    options.with_errors = true;
    test_support::ChildProcess child(argv, options);
    return child.started() ? child.wait() : -1;
}

// One run of the Windows client: the times it reports of its own downloads, and around them
// the whole process and the server's CPU time.
Measure run_under_wine(const WineClient& client, pid_t server, const fs::path& list,
                       const fs::path& out, const fs::path& report, bench::Hashing hashing) {
    std::vector<std::string> argv{client.wine, client.program, wine_path(list), wine_path(out)};
    if (hashing == bench::Hashing::on)
        argv.push_back("--sha256");
    const double server_started = server > 0 ? bench::tree_cpu_seconds(server) : 0;
    const auto started = Clock::now();
    test_support::ChildOptions options;
    options.env = client.env;
    options.output_file = report;
    test_support::ChildProcess child(argv, options);
    if (!child.started())
        return {};
    const int code = child.wait();
    Measure measure;
    measure.process_seconds = std::chrono::duration<double>(Clock::now() - started).count();
    measure.server_cpu_seconds = server > 0 ? bench::tree_cpu_seconds(server) - server_started : 0;
    // Its one line of figures is the last of its output.
    std::ifstream in(report);
    std::string last;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            last = line;
    std::istringstream figures(last);
    measure.ok = code == 0 && static_cast<bool>(figures >> measure.seconds >> measure.cpu_seconds);
    if (code != 0)
        std::fprintf(stderr, "download_client under Wine ended with %d:\n%s\n", code, last.c_str());
    return measure;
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

// Wine's server for the prefix of the Windows build, kept up by this benchmark for the whole
// run (as the Windows tests keep theirs, cmake/wine-session), so that no round pays for
// bringing Wine's services up and its CPU time can be read. Ends with the benchmark.
class WineSession {
public:
    WineSession(const WineClient& client, const fs::path& work) : m_client(client), m_work(work) {
        test_support::ChildOptions options;
        options.env = client.env;
        options.output_file = work / "wineserver.log";
        options.with_errors = true;
        m_server = test_support::ChildProcess({client.wineserver, "--foreground", "--persistent"},
                                              options);
        // The first program brings Wine's services up.
        run_wine_tool(client, {client.wine, "cmd.exe", "/c", "exit"}, work / "wine-start.log");
    }
    WineSession(const WineSession&) = delete;
    WineSession& operator=(const WineSession&) = delete;
    ~WineSession() {
        // Only a server of our own is ended, with the programs it serves.
        if (server() > 0)
            run_wine_tool(m_client, {m_client.wineserver, "--kill"}, m_work / "wine-stop.log");
    }

    // The server's process, or 0 when another server of the same prefix was up already (its
    // CPU time is then not counted).
    pid_t server() { return m_server.running() ? m_server.pid() : 0; }

private:
    const WineClient& m_client;
    fs::path m_work;
    test_support::ChildProcess m_server;
};

int run(const fs::path& data, const fs::path& out, int rounds,
        const std::optional<fs::path>& windows_client) {
    test_support::http::LoopbackServer server;
    server.serve_folder(data);
    std::vector<std::string> urls;
    const fs::path work = out.parent_path();
    const fs::path list = work / "urls.txt";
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
        {"ours (StreamLoop)", [&] { return run_ours(urls, out, bench::Hashing::off); }, {}},
        {"ours + SHA-256", [&] { return run_ours(urls, out, bench::Hashing::on); }, {}},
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
    constexpr std::size_t ours = 0;
    constexpr std::size_t first_peer = 2;
    constexpr std::size_t peers_end = 4;

    // The same client built for Windows, under Wine, against the same server in the same
    // rounds: Wine's rows come after the peers, one per row of ours.
    std::optional<WineClient> wine_client;
    if (windows_client) {
        wine_client = read_wine_client(*windows_client);
        if (!wine_client) {
            std::fprintf(stderr, "cannot read the Windows client's description %s\n",
                         windows_client->c_str());
            return 1;
        }
    }
    std::optional<WineSession> wine;
    if (wine_client) {
        wine.emplace(*wine_client, work);
        const fs::path report = work / "client.out";
        tools.push_back({"ours under Wine",
                         [&] {
                             return run_under_wine(*wine_client, wine->server(), list, out, report,
                                                   bench::Hashing::off);
                         },
                         {}});
        tools.push_back({"ours + SHA-256, Wine",
                         [&] {
                             return run_under_wine(*wine_client, wine->server(), list, out, report,
                                                   bench::Hashing::on);
                         },
                         {}});
    }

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
                file_count, gib, bench::in_flight, rounds);
    std::printf("%-20s %9s %10s %9s\n", "tool", "wall s", "MiB/s", "cpu s");
    for (const Tool& tool : tools)
        std::printf("%-20s %9.3f %10.1f %9.3f\n", tool.name, tool.best.seconds,
                    double(total) / double(1 << 20) / tool.best.seconds, tool.best.cpu_seconds);
    const Measure& our_best = tools[ours].best;
    for (std::size_t peer = first_peer; peer < peers_end; ++peer)
        std::printf("ours vs %-14s throughput x%.2f, cpu x%.2f\n", tools[peer].name,
                    tools[peer].best.seconds / our_best.seconds,
                    our_best.cpu_seconds / tools[peer].best.cpu_seconds);
    const double fastest_peer =
        std::min(tools[first_peer].best.seconds, tools[first_peer + 1].best.seconds);
    std::printf("target (at least as fast as the faster peer): %s\n",
                our_best.seconds <= fastest_peer ? "met" : "NOT met");

    if (!wine) {
        std::printf("under Wine: not measured (no Windows build of download_client)\n");
        return 0;
    }
    // Each Wine row against the Linux row of the same code: time and CPU over Linux's.
    for (std::size_t row = peers_end; row < tools.size(); ++row) {
        const Measure& windows = tools[row].best;
        const Measure& native = tools[ours + row - peers_end].best;
        std::printf("%-20s x%.2f the Linux build's time, cpu x%.2f; whole process %.3f s "
                    "(Wine's start and exit %.3f s), Wine's server cpu %.3f s%s\n",
                    tools[row].name, windows.seconds / native.seconds,
                    windows.cpu_seconds / native.cpu_seconds, windows.process_seconds,
                    windows.process_seconds - windows.seconds, windows.server_cpu_seconds,
                    wine->server() > 0 ? "" : " (not counted: another server ran)");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "generate")
        return generate(args[1]);
    if (args.size() >= 3 && args[0] == "run" && args.size() % 2 == 1) {
        int rounds = 2;
        std::optional<fs::path> windows_client;
        bool known = true;
        for (std::size_t i = 3; i + 1 < args.size(); i += 2) {
            if (args[i] == "--rounds")
                rounds = std::max(1, std::stoi(args[i + 1]));
            else if (args[i] == "--windows-client")
                windows_client = args[i + 1];
            else
                known = false;
        }
        if (known)
            return run(args[1], args[2], rounds, windows_client);
    }
    std::fprintf(stderr, "usage: bench_download generate <data folder>\n"
                         "       bench_download run <data folder> <output folder> "
                         "[--rounds N] [--windows-client download_client.wine]\n");
    return 2;
}
