#include "launch/watcher.h"

#include <thread>
#include <utility>

namespace murven {
namespace {

class SystemWatchClock : public WatchClock {
public:
    Instant now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::nanoseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
};

bool time_is_up(std::chrono::nanoseconds elapsed) {
    return std::chrono::duration_cast<std::chrono::seconds>(elapsed) >= WATCH_TIME_LIMIT;
}

} // namespace

bool find_game_window(const platform::os::TopLevelWindow& window, WindowProbe& probe) {
    if (window.process_id() != probe.process_id)
        return true;
    if (!window.visible())
        return true;
    const auto rect = window.outer_rect();
    if (!rect)
        return true;
    // In 64 bits: a rectangle at the far ends of the 32-bit range must not wrap around.
    const std::int64_t width = std::int64_t{rect->right} - rect->left;
    const std::int64_t height = std::int64_t{rect->bottom} - rect->top;
    if (width < GAME_WINDOW_MIN_WIDTH || height < GAME_WINDOW_MIN_HEIGHT)
        return true;
    probe.found = true;
    return false;
}

WatchClock& system_watch_clock() {
    static SystemWatchClock clock;
    return clock;
}

void watch_game_start(WatchedLaunch launch) {
    const auto windows = platform::os::open_window_search();
    watch_game_start(std::move(launch), system_watch_clock(), *windows);
}

void watch_game_start(WatchedLaunch launch, WatchClock& clock,
                      platform::os::WindowSearch& windows) {
    const WatchClock::Instant start = clock.now();
    while (true) {
        clock.sleep_for(WATCH_POLL_INTERVAL);
        // One reading serves every test of this poll.
        const std::chrono::nanoseconds elapsed = clock.now() - start;
        const bool ended = launch.client->has_ended();
        bool found = false;
        // Whole milliseconds, truncated: the search starts at 2.501 s, not at 2.5004 s.
        if (std::chrono::duration_cast<std::chrono::milliseconds>(elapsed) > WINDOW_SEARCH_DELAY) {
            WindowProbe probe{launch.process_id, false};
            windows.for_each_top_level_window([&probe](const platform::os::TopLevelWindow& window) {
                return find_game_window(window, probe);
            });
            found = probe.found;
        }
        if (ended || found || time_is_up(elapsed))
            break;
    }

    // Every way out ends the same: the closing animation, its pause, the exit.
    if (launch.splash)
        static_cast<void>(launch.app->eval(*launch.splash, splash_out_script));
    clock.sleep_for(SPLASH_OUT_PAUSE);
    launch.app->exit(watch_exit_code);
    // Leaving releases the launch: the client is let go, not ended.
}

} // namespace murven
