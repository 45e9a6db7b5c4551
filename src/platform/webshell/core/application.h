// Building and running an application: the portable face of the backend.
#pragma once

#include <memory>
#include <string>

#include "platform/base/expected.h"
#include "platform/webshell/core/app_handle.h"
#include "platform/webshell/core/call.h"
#include "platform/webshell/core/context.h"

namespace webshell {

class Application;

class Builder {
public:
    // The shell's defaults; draws the per-run IPC key from the OS random source.
    Builder();
    ~Builder();
    Builder(Builder&&) noexcept;

    Builder& command_handler(CommandHandler handler) &;
    // So that Builder().command_handler(h).build(context) reads as one expression.
    Builder&& command_handler(CommandHandler handler) &&;

    // Creates the main loop on the calling thread (which becomes the main thread) and
    // registers the built-in facilities; the error is the shell's diagnostic description.
    platform::Expected<Application, std::string> build(Context context) &&;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

class Application {
public:
    struct Impl;
    explicit Application(std::unique_ptr<Impl> impl);
    Application(Application&&) noexcept;
    ~Application();

    std::shared_ptr<AppHandle> handle() const;

    // Gives the calling thread to the main loop. When the loop starts it creates every
    // window with create_at_start; when the loop ends (last window closed: code 0, or an
    // exit(code) from any thread) the process ends at once with that code, unwinding
    // nothing. A window that cannot be created at start ends the process through the
    // fatal-error path with "Failed to setup app: <text>".
    [[noreturn]] void run() &&;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace webshell
