#include "app/dispatch.h"

#include <array>
#include <memory>

#include "app/task_commands.h"
#include "platform/os/browser.h"
#include "platform/os/thread.h"

namespace murven {
namespace {

using TaskCommand = void (*)(webshell::Call);

struct TaskEntry {
    std::string_view name;
    TaskCommand run;
};

constexpr std::array<TaskEntry, 4> task_commands{{
    {"check_and_update", &run_check_and_update},
    {"play", &run_play},
    {"fetch_news", &run_fetch_news},
    {"fetch_status", &run_fetch_status},
}};

// Moves the call onto a thread of its own that nobody waits for: the command answers the
// page itself when it ends.
void start_task(TaskCommand run, webshell::Call& call) {
    // Shared so that the call is still ours to answer if the thread cannot be started.
    auto held = std::make_shared<webshell::Call>(std::move(call));
    auto started = platform::os::start_detached_thread([run, held] { run(std::move(*held)); });
    if (!started)
        held->reject(std::move(started.error().text));
}

} // namespace

bool dispatch_command(webshell::Call& call) {
    const std::string& name = call.name();
    if (name == "open_url") {
        open_url(call);
        return true;
    }
    for (const TaskEntry& task : task_commands) {
        if (name == task.name) {
            start_task(task.run, call);
            return true;
        }
    }
    return false;
}

void open_url(webshell::Call& call) {
    const auto url = call.string_arg("url");
    if (!url) {
        call.reject(url.error());
        return;
    }
    const auto opened = open_url(*url);
    if (!opened) {
        call.reject(opened.error());
        return;
    }
    call.resolve_null();
}

platform::Expected<void, std::string> open_url(std::string_view url) {
    // The opener takes its argument as a C string: an address holding a NUL would open the
    // part before it, another address than the page asked for.
    if ((!url.starts_with("https://") && !url.starts_with("http://")) ||
        url.find('\0') != std::string_view::npos)
        return platform::unexpected(std::string("link inválido"));
    return platform::os::open_in_browser(url);
}

} // namespace murven
