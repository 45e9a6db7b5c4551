// What program code may ask of the running application, from any thread. The shell
// marshals every request to the main loop; calls that need an answer wait for it.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/expected.h"
#include "platform/webshell/core/window_settings.h"

namespace webshell {

class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Sends `event` with `payload_json` (one JSON text) to every web view; each listening
    // page receives the parsed value. Fails only for an invalid event name (names are
    // ASCII letters, digits, '-', '/', ':' and '_', not empty).
    virtual platform::Expected<void, std::string> emit(std::string_view event,
                                                       std::string_view payload_json) = 0;

    // Creates a window with its web view and waits until it exists. Refused (with a text)
    // when the label is taken or the window cannot be built.
    virtual platform::Expected<void, std::string> create_window(const WindowSettings& settings) = 0;

    // Whether a window with a web view of this label exists.
    virtual bool has_window(std::string_view label) = 0;

    virtual platform::Expected<void, std::string> hide_window(std::string_view label) = 0;

    // Hands `script` to the web view of window `label`; never returns the script's result.
    virtual platform::Expected<void, std::string> eval(std::string_view label,
                                                       std::string_view script) = 0;

    // Ends the application with `code`: the main loop ends and the process exits at once.
    virtual void exit(int code) = 0;
};

} // namespace webshell
