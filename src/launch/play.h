// The `play` command: starts the game client, shows the splash window in place of the
// launcher's own and leaves the rest to the game-start watcher.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "launch/watcher.h"
#include "platform/base/expected.h"
#include "platform/webshell/core/app_handle.h"
#include "platform/webshell/core/window_settings.h"
#include "update/game_folder.h"

namespace murven {

inline constexpr std::string_view client_argument = "--from-launcher";
inline constexpr std::string_view splash_label = "splash";
// The launcher's own window is the one the shell opens first.
inline constexpr std::string_view main_label = webshell::default_window_label;

// The splash window: 520 x 420, centred, frameless, transparent, without shadow, fixed in
// size, above every other window and out of the taskbar.
webshell::WindowSettings splash_window_settings();

// Hands the launch to its watcher.
using WatcherStart = std::function<void(WatchedLaunch)>;

// Runs watch_game_start on a new detached thread that nothing waits for. When no thread can
// be made the process ends at once through the fatal-error path; the client, already
// started, runs on.
void start_watcher_thread(WatchedLaunch launch);

// Starts `otclient.exe` from `folder`, resolved by the caller for this call, with the one
// argument `--from-launcher` and the folder as its working folder, opens the splash window,
// hides `main` and hands the launch to `start_watcher`. Fails, having changed nothing, with
// "otclient.exe não encontrado em <folder>" or "não foi possível abrir o jogo: <system
// text>"; a refused splash window or a failed hide is no failure.
platform::Expected<void, std::string>
play(const GameFolder& folder, const std::shared_ptr<webshell::AppHandle>& app,
     const WatcherStart& start_watcher = start_watcher_thread);

} // namespace murven
