// Start-up benchmark: for each run, the time from starting the process to the page's first
// message, and the proportional set size of the whole process tree (the program and the
// web and network processes it started) once the page has spoken; the launcher and the
// minimal peer, which shows the same page with its fonts and images from a URI scheme of its
// own, take turns on one Xvfb screen and the medians are compared.
//
//   webshell_startup_bench [--app PATH] [--ui FOLDER] [--runs N]
// Defaults: the launcher of this build and the source tree's ui/ folder for the peer.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "count_argument.h"
#include "proc_tree.h"
#include "support/x_session.h"

using namespace test_support;

namespace {

struct Sample {
    double ms;
    long pss_kb;
};

std::optional<Sample> measure(const std::vector<std::string>& argv, const XSession& session,
                              const std::string& data_home) {
    const auto start = std::chrono::steady_clock::now();
    ChildProcess child(
        argv, {session.env()[0], "XDG_DATA_HOME=" + data_home, "WEBSHELL_REPORT_FIRST_MESSAGE=1"},
        true);
    if (!child.wait_for_line("webshell: first page message", 60000ms))
        return std::nullopt;
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Let the page settle (fonts, layout, first paint) before reading memory.
    struct timespec pause {
        1, 0
    };
    nanosleep(&pause, nullptr);
    return Sample{ms, bench::tree_pss_kb(child.pid())};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    std::string app = MURVEN_LAUNCHER;
    std::string ui = MURVEN_UI_DIR;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--app")
            app = argv[i + 1];
        else if (flag == "--ui")
            ui = argv[i + 1];
        else if (flag == "--runs")
            runs = bench::count_argument(flag, argv[i + 1], 1);
    }
    const std::string work = "/tmp/webshell-startup-bench-" + std::to_string(::getpid());
    std::filesystem::create_directories(work);
    XSession session;
    if (!session.ready()) {
        std::fprintf(stderr, "no Xvfb could be started\n");
        return 1;
    }
    std::vector<double> app_ms, app_mb, peer_ms, peer_mb;
    for (int run = 0; run < runs; ++run) {
        // Alternate, so that drift of the machine hits both alike.
        auto shell = measure({app}, session, work + "/data");
        auto peer = measure({WEBSHELL_PEER, ui}, session, work + "/data");
        if (!shell || !peer) {
            std::fprintf(stderr, "run %d: a program did not report its first message\n", run);
            return 1;
        }
        app_ms.push_back(shell->ms);
        app_mb.push_back(bench::megabytes(shell->pss_kb));
        peer_ms.push_back(peer->ms);
        peer_mb.push_back(bench::megabytes(peer->pss_kb));
        std::printf("run %d: shell %.0f ms %.1f MB | peer %.0f ms %.1f MB\n", run, shell->ms,
                    bench::megabytes(shell->pss_kb), peer->ms, bench::megabytes(peer->pss_kb));
    }
    std::filesystem::remove_all(work);
    const double time_ratio = median(app_ms) / median(peer_ms);
    const double memory_ratio = median(app_mb) / median(peer_mb);
    std::printf("start-up to first page message (median of %d): shell %.0f ms, peer %.0f ms, "
                "ratio %.2fx (target <= 1.2x)\n",
                runs, median(app_ms), median(peer_ms), time_ratio);
    std::printf("PSS of the process tree (median): shell %.1f MB, peer %.1f MB, ratio %.2fx "
                "(target <= 1.2x)\n",
                median(app_mb), median(peer_mb), memory_ratio);
}
