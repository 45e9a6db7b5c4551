#include "launch/play.h"

#include <filesystem>
#include <memory>
#include <utility>

#include "platform/os/fatal.h"
#include "platform/os/file.h"
#include "platform/os/path_text.h"
#include "platform/os/process.h"
#include "platform/os/thread.h"

namespace murven {

webshell::WindowSettings splash_window_settings() {
    webshell::WindowSettings settings;
    settings.label = std::string(splash_label);
    settings.create_at_start = false;
    settings.page = "splash.html";
    settings.title = "Murven";
    settings.width = 520;
    settings.height = 420;
    settings.centered = true;
    settings.decorations = false;
    settings.shadow = false;
    settings.resizable = false;
    settings.always_on_top = true;
    settings.skip_taskbar = true;
    settings.transparent = true;
    return settings;
}

void start_watcher_thread(WatchedLaunch launch) {
    // Shared: the thread's work must be copyable, and the launch is not.
    auto held = std::make_shared<WatchedLaunch>(std::move(launch));
    auto started =
        platform::os::start_detached_thread([held] { watch_game_start(std::move(*held)); });
    if (!started) {
        // Without a watcher nothing would ever end the launcher, whose window is hidden.
        platform::os::fatal_error("cannot start the game-start watcher: " + started.error().text);
    }
}

platform::Expected<void, std::string> play(const GameFolder& folder,
                                           const std::shared_ptr<webshell::AppHandle>& app,
                                           const WatcherStart& start_watcher) {
    const std::filesystem::path client_path = folder.client();

    // Only whether the path can be read counts here (a folder of that name passes, and
    // fails to start below); the cause is not shown. The folder is shown as a path is
    // displayed: whatever in its name is no text (an unpaired surrogate) as U+FFFD.
    if (!platform::os::file_info(client_path))
        return platform::unexpected(std::string(client_file_name) + " não encontrado em " +
                                    platform::os::path_display_text(folder.root()));

    platform::os::ProcessStart start;
    start.program = client_path;
    start.arguments = {std::string(client_argument)};
    start.working_folder = folder.root();
    auto client = platform::os::start_process(start);
    if (!client)
        return platform::unexpected("não foi possível abrir o jogo: " + client.error().text);
    const std::uint32_t process_id = (*client)->id();

    // The launch goes on without a splash when the shell refuses it (a second play, whose
    // label is taken, included).
    std::optional<std::string> splash;
    if (app->create_window(splash_window_settings()))
        splash = std::string(splash_label);

    // Hidden, not closed: closing the last window would end the launcher before the watcher.
    if (app->has_window(main_label))
        static_cast<void>(app->hide_window(main_label));

    start_watcher(WatchedLaunch{std::move(*client), app, std::move(splash), process_id});
    return {};
}

} // namespace murven
