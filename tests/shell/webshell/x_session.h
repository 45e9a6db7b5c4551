// Helpers of the window tests: child processes with pipes, and a private X screen (Xvfb
// with a window manager and, when asked, a compositor).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "support/child_process.h"
#include "support/x_display.h"

namespace webshell::testing {

using namespace std::chrono_literals;

// Started with `env` added to the environment, pipes when asked, in a process group of its
// own (see test_support::ChildProcess).
using Child = test_support::ChildProcess;

// Runs a tool to its end and gives its standard output.
std::string run_tool(const std::vector<std::string>& argv, const std::vector<std::string>& env);

class XSession {
public:
    enum class Compositor { none, xcompmgr };
    explicit XSession(Compositor compositor = Compositor::none);
    ~XSession();

    bool ready() const { return m_ready; }
    const std::string& display() const { return m_display; }
    std::vector<std::string> env() const { return {"DISPLAY=" + m_display}; }

private:
    std::optional<test_support::DisplayClaim> m_claim;
    std::string m_display;
    bool m_ready = false;
    std::vector<Child*> m_children;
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

} // namespace webshell::testing
