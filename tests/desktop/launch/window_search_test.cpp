// The window search against a real X server with a window manager: frames, sizes, hidden
// windows, windows that go away while they are looked at, and no display at all.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/os/process.h"
#include "platform/os/window_search.h"
#include "support/os/test_folder.h"
#include "support/x_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::os::TopLevelWindow;
using platform::os::WindowRect;
using test_support::eventually;
using test_support::run_tool;
using test_support::XSession;

struct Seen {
    std::uint32_t pid = 0;
    bool visible = false;
    std::optional<WindowRect> rect;
};

// Every top-level window, as the search sees it.
std::vector<Seen> all_windows(platform::os::WindowSearch& search) {
    std::vector<Seen> out;
    search.for_each_top_level_window([&](const TopLevelWindow& window) {
        out.push_back({window.process_id(), window.visible(), window.outer_rect()});
        return true;
    });
    return out;
}

std::vector<Seen> windows_of(platform::os::WindowSearch& search, std::uint32_t pid) {
    std::vector<Seen> out;
    for (const Seen& seen : all_windows(search))
        if (seen.pid == pid)
            out.push_back(seen);
    return out;
}

class WindowSearch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_session = new XSession(XSession::Compositor::none);
        // The window manager announces itself before it has finished starting; a window
        // mapped in between may be left unmanaged and unmapped.
        std::this_thread::sleep_for(1000ms);
    }
    static void TearDownTestSuite() {
        delete s_session;
        s_session = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(s_session->ready()) << "no Xvfb could be started";
        ::setenv("DISPLAY", s_session->display().c_str(), 1);
    }
    void TearDown() override {
        for (const std::uint32_t pid : m_clients)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    // Starts the fake client with `plan` and waits until its window is shown, if it makes one.
    std::unique_ptr<platform::os::Process> start_client(const std::string& plan) {
        std::ofstream(m_folder / "fake-client.txt") << plan << "\n";
        auto started = platform::os::start_process({FAKE_GAME_CLIENT, {}, m_folder.path()});
        EXPECT_TRUE(started);
        if (!started)
            return nullptr;
        m_clients.push_back((*started)->id());
        if (plan.starts_with("window")) {
            std::string text;
            EXPECT_TRUE(eventually(
                [&] {
                    std::ifstream log(m_folder / "fake-client.log");
                    text.assign(std::istreambuf_iterator<char>(log),
                                std::istreambuf_iterator<char>());
                    return text.find("mapped") != std::string::npos;
                },
                20000ms))
                << text;
        }
        return std::move(*started);
    }

    static XSession* s_session;
    test_support::os::TestFolder m_folder{"murven-window-search"};
    std::vector<std::uint32_t> m_clients;
};

XSession* WindowSearch::s_session = nullptr;

TEST_F(WindowSearch, SeesAFramedWindowAsItsFrameWithTheClientsProcess) {
    auto client = start_client("window 800 600 0 framed");
    ASSERT_TRUE(client);
    const auto search = platform::os::open_window_search();
    std::vector<Seen> seen;
    // The window manager adds its frame just after mapping; wait until the size settles.
    ASSERT_TRUE(eventually(
        [&] {
            seen = windows_of(*search, client->id());
            return seen.size() == 1 && seen[0].rect &&
                   seen[0].rect->bottom - seen[0].rect->top > 600;
        },
        20000ms));
    EXPECT_TRUE(seen[0].visible);
    // The frame's outer size: the window and the decorations around it.
    EXPECT_GE(seen[0].rect->right - seen[0].rect->left, 800);
    EXPECT_GT(seen[0].rect->bottom - seen[0].rect->top, 600);
}

TEST_F(WindowSearch, SeesAnUndecoratedWindowAtItsOwnSizeAndPosition) {
    auto client = start_client("window 400 300 0");
    ASSERT_TRUE(client);
    const auto search = platform::os::open_window_search();
    std::vector<Seen> seen;
    ASSERT_TRUE(eventually(
        [&] {
            seen = windows_of(*search, client->id());
            return seen.size() == 1 && seen[0].visible;
        },
        20000ms));
    ASSERT_TRUE(seen[0].rect);
    EXPECT_EQ(seen[0].rect->right - seen[0].rect->left, 400);
    EXPECT_EQ(seen[0].rect->bottom - seen[0].rect->top, 300);

    // What xwininfo says of the same window (the client's, inside its frame).
    const std::string id =
        run_tool({"xdotool", "search", "--pid", std::to_string(client->id())}, s_session->env());
    const std::string info =
        run_tool({"xwininfo", "-id", id.substr(0, id.find('\n'))}, s_session->env());
    EXPECT_NE(info.find("Absolute upper-left X:  " + std::to_string(seen[0].rect->left)),
              std::string::npos)
        << info;
}

TEST_F(WindowSearch, AMinimizedWindowIsNotVisible) {
    auto client = start_client("window 800 600 0");
    ASSERT_TRUE(client);
    const std::string id =
        run_tool({"xdotool", "search", "--pid", std::to_string(client->id())}, s_session->env());
    ASSERT_FALSE(id.empty());
    run_tool({"xdotool", "windowminimize", "--sync", id.substr(0, id.find('\n'))},
             s_session->env());
    const auto search = platform::os::open_window_search();
    EXPECT_TRUE(eventually(
        [&] {
            const auto seen = windows_of(*search, client->id());
            return seen.size() == 1 && !seen[0].visible;
        },
        20000ms));
}

TEST_F(WindowSearch, AProgramWithoutWindowsHasNone) {
    auto client = start_client("run");
    ASSERT_TRUE(client);
    std::this_thread::sleep_for(300ms);
    const auto search = platform::os::open_window_search();
    EXPECT_TRUE(windows_of(*search, client->id()).empty());
    // The window manager's own windows are there all the same.
    EXPECT_FALSE(all_windows(*search).empty());
}

TEST_F(WindowSearch, AWindowThatGoesAwayWhileItIsLookedAtReadsAsUnknown) {
    auto client = start_client("window 800 600 0");
    ASSERT_TRUE(client);
    const auto search = platform::os::open_window_search();
    bool asked = false;
    Seen after;
    search->for_each_top_level_window([&](const TopLevelWindow& window) {
        if (window.process_id() != client->id())
            return true;
        // The client dies between the listing and the questions: each question fails
        // quietly, and the process goes on.
        ::kill(static_cast<pid_t>(client->id()), SIGKILL);
        eventually([&] { return client->has_ended(); }, 10000ms);
        std::this_thread::sleep_for(300ms);
        after = {window.process_id(), window.visible(), window.outer_rect()};
        asked = true;
        return false;
    });
    ASSERT_TRUE(asked);
    EXPECT_EQ(after.pid, 0U);
    EXPECT_FALSE(after.visible);
    EXPECT_FALSE(after.rect);
    // The search still works afterwards.
    EXPECT_FALSE(all_windows(*search).empty());
}

TEST_F(WindowSearch, FindsNothingWithoutADisplay) {
    ::unsetenv("DISPLAY");
    const auto search = platform::os::open_window_search();
    EXPECT_TRUE(all_windows(*search).empty());
    ::setenv("DISPLAY", ":65000", 1);
    const auto unreachable = platform::os::open_window_search();
    EXPECT_TRUE(all_windows(*unreachable).empty());
}

} // namespace
