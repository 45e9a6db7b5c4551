// Idle benchmark: the CPU time and the proportional set size of a program's whole process
// tree (the program, its web process and its network process) while it sits idle for a
// while, with its window shown and uncovered, then fully covered by another window, then
// minimized; next to a minimal GTK + WebKitGTK program showing a static dark page, in the
// same run on one Xvfb screen (openbox, xcompmgr, no GPU: software rendering throughout).
//
//   webshell_idle_bench [--app "PATH [ARG...]"] [--seconds N] [--settle N] [--shown-only]
// Defaults: the launcher of this build, 30 s per measurement, 10 s to settle after the
// window shows. --shown-only leaves out the covered and minimized measurements, not the peer.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "count_argument.h"
#include "proc_tree.h"
#include "support/x_session.h"

using namespace test_support;

namespace {

struct Cost {
    double cores = 0;
    double cpu_seconds = 0;
    double pss_mb = 0;
    double load = 0; // the machine's one-minute load average when the measurement ended
};

// Other work on the machine raises a measurement's CPU time too (shared cores and caches),
// so each figure carries the load it was taken under.
double load_average() {
    std::ifstream file("/proc/loadavg");
    double load = 0;
    file >> load;
    return load;
}

Cost measure(pid_t pid, int seconds) {
    const double before = bench::tree_cpu_seconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double spent = bench::tree_cpu_seconds(pid) - before;
    return {spent / seconds, spent, bench::megabytes(bench::tree_pss_kb(pid)), load_average()};
}

// The program's visible window, waiting for it to show.
std::string window_of(pid_t pid, const XSession& session) {
    std::string id;
    eventually(
        [&] {
            id = run_tool(
                {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", "."},
                session.env());
            return !id.empty();
        },
        120000ms);
    return id.substr(0, id.find('\n'));
}

void print(const char* what, const Cost& cost) {
    std::printf("  %-22s %5.3f cores (%6.2f CPU s), PSS %6.1f MB, load %.1f\n", what, cost.cores,
                cost.cpu_seconds, cost.pss_mb, cost.load);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> app{MURVEN_LAUNCHER};
    int seconds = 30;
    int settle = 10;
    bool shown_only = false;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--shown-only") {
            shown_only = true;
            continue;
        }
        if (i + 1 == argc)
            break;
        ++i;
        if (flag == "--app") {
            app.clear();
            std::istringstream words(argv[i]);
            for (std::string word; words >> word;)
                app.push_back(word);
        } else if (flag == "--seconds")
            seconds = bench::count_argument(flag, argv[i], 1);
        else if (flag == "--settle")
            settle = bench::count_argument(flag, argv[i], 0);
    }
    const std::string work = "/tmp/webshell-idle-bench-" + std::to_string(::getpid());
    std::filesystem::create_directories(work);
    XSession session(XSession::Compositor::xcompmgr);
    if (!session.ready()) {
        std::fprintf(stderr, "no Xvfb could be started\n");
        return 1;
    }
    const std::vector<std::string> env{session.env()[0], "XDG_DATA_HOME=" + work + "/data"};
    std::printf("idle cost, %d s per measurement (Xvfb, openbox, xcompmgr, no GPU):\n", seconds);

    Cost app_shown, app_covered, app_minimized, peer_shown;
    {
        ChildProcess program(app, env, false);
        const std::string id = window_of(program.pid(), session);
        if (id.empty()) {
            std::fprintf(stderr, "%s showed no window\n", app[0].c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::seconds(settle));
        app_shown = measure(program.pid(), seconds);
        print("program, shown", app_shown);
        if (!shown_only) {
            {
                CoverWindow cover(session.display());
                std::this_thread::sleep_for(2s);
                app_covered = measure(program.pid(), seconds);
            }
            print("program, covered", app_covered);
            std::this_thread::sleep_for(2s);
            run_tool({"xdotool", "windowminimize", "--sync", id}, session.env());
            std::this_thread::sleep_for(2s);
            app_minimized = measure(program.pid(), seconds);
            print("program, minimized", app_minimized);
        }
    }
    {
        ChildProcess peer({WEBSHELL_IDLE_PEER}, env, false);
        if (window_of(peer.pid(), session).empty()) {
            std::fprintf(stderr, "the peer showed no window\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::seconds(settle));
        peer_shown = measure(peer.pid(), seconds);
        print("peer (static page)", peer_shown);
    }
    std::filesystem::remove_all(work);
    std::printf("shown: %.3f cores (target <= 0.25), PSS %.2fx the peer's (target <= 1.15x)\n",
                app_shown.cores, app_shown.pss_mb / peer_shown.pss_mb);
    if (!shown_only)
        std::printf("covered: %.3f cores, minimized: %.3f cores (target <= 0.02 each)\n",
                    app_covered.cores, app_minimized.cores);
}
