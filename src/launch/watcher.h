// The game-start watcher: after a launch it waits until the game's window is up, the game
// has ended or time is up, lets the splash page play its closing animation and ends the
// launcher. The game runs on.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/process.h"
#include "platform/os/window_search.h"
#include "platform/webshell/core/app_handle.h"

namespace murven {

inline constexpr std::chrono::milliseconds WATCH_POLL_INTERVAL{250};
// The game's window is looked for only once more than this many whole milliseconds have
// passed: its first windows are often small ones that come and go while it loads.
inline constexpr std::chrono::milliseconds WINDOW_SEARCH_DELAY{2500};
// The watcher gives up once this many whole seconds have passed.
inline constexpr std::chrono::seconds WATCH_TIME_LIMIT{91};
// Time for the splash page's closing animation before the launcher ends.
inline constexpr std::chrono::milliseconds SPLASH_OUT_PAUSE{400};
// Least outer size of the game's window: anything up to 400 x 300 is a loading box, not
// the game.
inline constexpr std::int32_t GAME_WINDOW_MIN_WIDTH = 401;
inline constexpr std::int32_t GAME_WINDOW_MIN_HEIGHT = 301;
inline constexpr int watch_exit_code = 0;
// Does nothing on a page that defines no splashOut.
inline constexpr std::string_view splash_out_script = "window.splashOut && window.splashOut()";

// Everything the end of a launch needs, moved whole into the watcher.
struct WatchedLaunch {
    std::unique_ptr<platform::os::Process> client;
    std::shared_ptr<webshell::AppHandle> app;
    // The label of the splash window, when the shell built one.
    std::optional<std::string> splash;
    std::uint32_t process_id = 0;
};

// One search for the game's window.
struct WindowProbe {
    std::uint32_t process_id = 0;
    bool found = false;
};

// Tests one top-level window: the game's window belongs to the probe's process, is visible
// and is larger than 400 x 300. Sets found on the first such window and returns false to
// stop the search there; returns true to go on.
bool find_game_window(const platform::os::TopLevelWindow& window, WindowProbe& probe);

// The watcher's sense of time.
class WatchClock {
public:
    using Instant = std::chrono::steady_clock::time_point;
    virtual ~WatchClock() = default;
    // A monotonic reading.
    virtual Instant now() = 0;
    virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

// The steady clock and a real sleep.
WatchClock& system_watch_clock();

// The watcher thread's body on the real clock, searching this desktop's windows.
void watch_game_start(WatchedLaunch launch);

// The same on any clock and window search. Returns after asking the application to exit.
void watch_game_start(WatchedLaunch launch, WatchClock& clock, platform::os::WindowSearch& windows);

} // namespace murven
