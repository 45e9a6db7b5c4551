// The game-start watcher's timing and window rules, on a fake clock and a fake desktop.
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launch/watcher.h"
#include "support/recording_app_handle.h"

namespace murven {
namespace {

using namespace std::chrono_literals;
using platform::os::TopLevelWindow;
using platform::os::WindowRect;
using std::chrono::nanoseconds;
using test_support::EvaluatedScript;
using test_support::RecordingAppHandle;

constexpr std::uint32_t client_pid = 4242;

// Time moves only when the watcher sleeps: by the time asked for, or to the next scripted
// reading (elapsed since the start) when the test has scripted one.
class FakeClock : public WatchClock {
public:
    Instant now() override { return m_now; }
    void sleep_for(nanoseconds duration) override {
        m_sleeps.push_back(duration);
        if (on_sleep)
            on_sleep(duration);
        if (!script.empty()) {
            m_now = Instant{} + script.front();
            script.pop_front();
        } else {
            m_now += duration;
        }
    }
    nanoseconds elapsed() const { return m_now - Instant{}; }
    const std::vector<nanoseconds>& sleeps() const { return m_sleeps; }

    std::deque<nanoseconds> script;
    std::function<void(nanoseconds)> on_sleep;

private:
    Instant m_now{};
    std::vector<nanoseconds> m_sleeps;
};

struct FakeWindow : TopLevelWindow {
    std::uint32_t pid = client_pid;
    bool shown = true;
    std::optional<WindowRect> rect = WindowRect{0, 0, 800, 600};

    std::uint32_t process_id() const override { return pid; }
    bool visible() const override { return shown; }
    std::optional<WindowRect> outer_rect() const override { return rect; }
};

FakeWindow window_of(std::int32_t width, std::int32_t height, std::uint32_t pid = client_pid,
                     bool shown = true) {
    FakeWindow window;
    window.pid = pid;
    window.shown = shown;
    window.rect = WindowRect{100, 50, 100 + width, 50 + height};
    return window;
}

// A desktop whose windows appear at given times; records when it was searched and how many
// windows each search looked at.
class FakeDesktop : public platform::os::WindowSearch {
public:
    explicit FakeDesktop(const FakeClock& clock) : m_clock(clock) {}

    void add(const FakeWindow& window, nanoseconds from = 0ns) {
        m_windows.push_back({window, from});
    }

    void for_each_top_level_window(const platform::os::WindowVisitor& visit) override {
        searches.push_back(m_clock.elapsed());
        visited.push_back(0);
        for (const auto& [window, from] : m_windows) {
            if (m_clock.elapsed() < from)
                continue;
            ++visited.back();
            if (!visit(window))
                return;
        }
    }

    std::vector<nanoseconds> searches;
    std::vector<int> visited;

private:
    const FakeClock& m_clock;
    std::vector<std::pair<FakeWindow, nanoseconds>> m_windows;
};

// A client that ends when the clock reaches `ends_at`, if ever.
class FakeClient : public platform::os::Process {
public:
    FakeClient(const FakeClock& clock, std::optional<nanoseconds> ends_at, bool* released)
        : m_clock(clock), m_ends_at(ends_at), m_released(released) {}
    ~FakeClient() override { *m_released = true; }
    std::uint32_t id() const override { return client_pid; }
    bool has_ended() override { return m_ends_at && m_clock.elapsed() >= *m_ends_at; }

private:
    const FakeClock& m_clock;
    std::optional<nanoseconds> m_ends_at;
    bool* m_released;
};

class Watcher : public ::testing::Test {
protected:
    // Runs the watcher to its end; the client ends at `client_ends_at`, if ever.
    void watch(std::optional<nanoseconds> client_ends_at = std::nullopt, bool with_splash = true) {
        WatchedLaunch launch;
        launch.client = std::make_unique<FakeClient>(clock, client_ends_at, &released);
        launch.app = app;
        if (with_splash)
            launch.splash = "splash";
        launch.process_id = client_pid;
        watch_game_start(std::move(launch), clock, desktop);
    }

    // The polls' sleeps, without the closing pause.
    std::size_t polls() const { return clock.sleeps().size() - 1; }

    FakeClock clock;
    FakeDesktop desktop{clock};
    std::shared_ptr<RecordingAppHandle> app =
        std::make_shared<RecordingAppHandle>(std::vector<std::string>{"main", "splash"});
    bool released = false;
};

TEST(FindGameWindow, TakesOnlyAVisibleWindowOfTheClientLargerThan400By300) {
    struct Case {
        const char* what;
        FakeWindow window;
        bool taken;
    };
    FakeWindow unreadable;
    unreadable.rect = std::nullopt;
    const Case cases[] = {
        {"400 x 300", window_of(400, 300), false},
        {"401 x 300", window_of(401, 300), false},
        {"400 x 301", window_of(400, 301), false},
        {"401 x 301", window_of(401, 301), true},
        {"800 x 600", window_of(800, 600), true},
        {"another process's window", window_of(800, 600, client_pid + 1), false},
        {"a window whose process is unknown", window_of(800, 600, 0), false},
        {"a hidden window", window_of(800, 600, client_pid, false), false},
        {"a rectangle that cannot be read", unreadable, false},
        {"an upside-down rectangle", window_of(-800, -600), false},
        // The width of a rectangle spanning the whole 32-bit range does not wrap negative.
        {"a huge rectangle",
         [] {
             FakeWindow w;
             w.rect = WindowRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
             return w;
         }(),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowProbe probe{client_pid, false};
        const bool go_on = find_game_window(c.window, probe);
        EXPECT_EQ(probe.found, c.taken);
        EXPECT_EQ(go_on, !c.taken);
    }
}

TEST_F(Watcher, LooksForTheWindowOnlyOnceMoreThan2500WholeMillisecondsHavePassed) {
    desktop.add(window_of(800, 600));
    clock.script = {250ms, 2500ms, 2500ms + 999us, 2501ms};
    watch();
    // 2500.999 ms is 2500 whole milliseconds: not yet.
    EXPECT_THAT(desktop.searches, ::testing::ElementsAre(nanoseconds(2501ms)));
    EXPECT_EQ(polls(), 4U);
    EXPECT_EQ(app->exit_codes(), std::vector<int>{0});
}

TEST_F(Watcher, OnTheRealPollRhythmTheFirstSearchIsAt2750Milliseconds) {
    desktop.add(window_of(800, 600));
    watch();
    EXPECT_THAT(desktop.searches, ::testing::ElementsAre(nanoseconds(2750ms)));
    EXPECT_EQ(polls(), 11U);
    for (std::size_t i = 0; i < polls(); ++i)
        EXPECT_EQ(clock.sleeps()[i], WATCH_POLL_INTERVAL);
}

TEST_F(Watcher, GoesOnSearchingUntilTheGameWindowAppears) {
    // Too small, another process's, hidden: none ends the wait; the game's window at 5 s does.
    desktop.add(window_of(400, 300));
    desktop.add(window_of(1024, 768, client_pid + 7));
    desktop.add(window_of(1024, 768, client_pid, false));
    desktop.add(window_of(800, 600), 5s);
    watch();
    EXPECT_EQ(desktop.searches.front(), 2750ms);
    EXPECT_EQ(desktop.searches.back(), 5s);
    EXPECT_EQ(desktop.searches.size(), 10U);
    EXPECT_EQ(desktop.visited.back(), 4);
    EXPECT_EQ(app->exit_codes(), std::vector<int>{0});
}

TEST_F(Watcher, GivesUpAt91WholeSecondsNotBefore) {
    clock.script = {90s, 90500ms, 90999ms, 91s};
    watch();
    EXPECT_EQ(polls(), 4U);
    EXPECT_EQ(app->exit_codes(), std::vector<int>{0});
}

TEST_F(Watcher, OnTheRealPollRhythmGivesUpInThePollAt91Seconds) {
    desktop.add(window_of(400, 300));
    watch();
    EXPECT_EQ(polls(), 91U * 4U);
    EXPECT_EQ(clock.elapsed(), 91s + SPLASH_OUT_PAUSE);
    EXPECT_EQ(app->exit_codes(), std::vector<int>{0});
}

TEST_F(Watcher, SeesTheClientsEndInTheFirstPollThenClosesTheSplashPausesAndExits) {
    // What has happened by the time of each sleep: the closing script comes before the
    // pause, the exit after it.
    std::vector<std::pair<std::size_t, std::size_t>> seen;
    clock.on_sleep = [&](nanoseconds) {
        seen.emplace_back(app->evals().size(), app->exit_codes().size());
    };
    watch(0ns);
    EXPECT_THAT(clock.sleeps(), ::testing::ElementsAre(nanoseconds(WATCH_POLL_INTERVAL),
                                                       nanoseconds(SPLASH_OUT_PAUSE)));
    EXPECT_TRUE(desktop.searches.empty());
    EXPECT_THAT(seen, ::testing::ElementsAre(std::pair<std::size_t, std::size_t>{0, 0},
                                             std::pair<std::size_t, std::size_t>{1, 0}));
    EXPECT_EQ(app->evals(),
              (std::vector<EvaluatedScript>{{"splash", "window.splashOut && window.splashOut()"}}));
    EXPECT_EQ(app->exit_codes(), std::vector<int>{0});
    // The client is let go when the watcher ends.
    EXPECT_TRUE(released);
}

TEST_F(Watcher, SearchesAlsoInThePollThatSeesTheClientsEnd) {
    watch(3s);
    EXPECT_EQ(desktop.searches.back(), 3s);
    EXPECT_EQ(app->exit_codes(), std::vector<int>{0});
}

TEST_F(Watcher, WithoutASplashRunsNoScriptButPausesAndExitsAllTheSame) {
    watch(0ns, /*with_splash=*/false);
    EXPECT_TRUE(app->evals().empty());
    EXPECT_EQ(clock.sleeps().back(), SPLASH_OUT_PAUSE);
    EXPECT_EQ(app->exit_codes(), std::vector<int>{0});
}

TEST_F(Watcher, AFailedScriptHandOverChangesNothing) {
    app->fail_eval("the page is gone");
    watch(0ns);
    EXPECT_EQ(clock.sleeps().back(), SPLASH_OUT_PAUSE);
    EXPECT_EQ(app->exit_codes(), std::vector<int>{0});
}

} // namespace
} // namespace murven
