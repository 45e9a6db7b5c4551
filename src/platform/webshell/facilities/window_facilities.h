// The window and web-view facilities: each command reads or acts on a window through the
// backend's typed hooks, and its JSON answer is written here, once for every backend.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/expected.h"
#include "platform/webshell/core/backend.h"
#include "platform/webshell/core/router.h"
#include "platform/webshell/core/window_settings.h"

namespace webshell {

// The windows as the shell keeps them: all the facility sees of the shell. Main thread.
class WindowDirectory {
public:
    // The settings window `label` was made with; nullptr when there is no such window.
    virtual const WindowSettings* window_settings(std::string_view label) const = 0;
    // Every window's label, in label order.
    virtual std::vector<std::string> window_labels() const = 0;
    // Makes a window a page asked for, checked like every other.
    virtual platform::Expected<void, std::string>
    create_window_here(const WindowSettings& settings) = 0;
    // What carries out the facility's decisions.
    virtual Backend& backend() = 0;

protected:
    ~WindowDirectory() = default;
};

// "window:<query>", "window:<action>", "window:create", "webview:..." (see the catalogue).
// Window commands act on the window named by an optional "label" argument, else on the
// caller's own window.
void add_window_facilities(Router& router, WindowDirectory& windows);

// The JSON texts of the typed answers.
std::string point_json(Point point);
std::string extent_json(Extent extent);
// {"name", "position", "size", "workArea": {"position", "size"}, "scaleFactor"}; null for
// no monitor.
std::string monitor_json(const std::optional<Monitor>& monitor);

} // namespace webshell
