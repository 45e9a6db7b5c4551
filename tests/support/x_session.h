// A private X screen for the window tests and benchmarks: Xvfb on a display number of its
// own, a window manager and, when asked, a compositor; and what they do on it.
#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/x_display.h"

namespace test_support {

using namespace std::chrono_literals;

// Runs a tool to its end with `env` added to the environment and gives its standard output
// (empty when it could not start, failed or did not end in time).
std::string run_tool(const std::vector<std::string>& argv, const std::vector<std::string>& env);

class XSession {
public:
    enum class Compositor { none, xcompmgr };
    struct Options {
        Compositor compositor = Compositor::none;
        int width = 1280;
        int height = 800;
        // The first display number tried.
        int first_display = 91;
        // Where the X server and the window manager write their output; empty: they keep
        // this process's.
        std::filesystem::path log_dir;
    };

    explicit XSession(Compositor compositor = Compositor::none);
    explicit XSession(const Options& options);
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    // Ends the compositor, the window manager and the server, in that order.
    ~XSession();

    // Whether the X server takes connections. A test that needs the screen fails when not.
    bool ready() const { return m_ready; }
    const std::string& display() const { return m_display; }
    std::vector<std::string> env() const { return {"DISPLAY=" + m_display}; }

private:
    ChildProcess start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& log) const;

    Options m_options;
    std::optional<DisplayClaim> m_claim;
    std::string m_display;
    bool m_ready = false;
    // In start order; ended in reverse.
    std::vector<ChildProcess> m_children;
};

// A plain window over the whole screen of `display`, above every other window (the window
// manager leaves it alone), for as long as it lives.
class CoverWindow {
public:
    explicit CoverWindow(const std::string& display);
    ~CoverWindow();
    CoverWindow(const CoverWindow&) = delete;
    CoverWindow& operator=(const CoverWindow&) = delete;
    bool shown() const { return m_display != nullptr; }

private:
    void* m_display = nullptr;
    unsigned long m_window = 0;
};

// Polls `condition` every 50 ms until it holds or `timeout` passes.
template <class F>
bool eventually(F condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        struct timespec pause {
            0, 50'000'000
        };
        nanosleep(&pause, nullptr);
    }
}

} // namespace test_support
