// The window and web-view facilities: each command reads or acts on a window through the
// backend's typed hooks, and its JSON answer is written here, once for every backend.
#pragma once

#include <string>

#include "platform/webshell/core/backend.h"
#include "platform/webshell/core/router.h"

namespace webshell {

class Shell;

// "window:<query>", "window:<action>", "window:create", "webview:..." (see the catalogue).
// Window commands act on the window named by an optional "label" argument, else on the
// caller's own window.
void add_window_facilities(Router& router, Shell& shell);

// The JSON texts of the typed answers.
std::string point_json(Point point);
std::string extent_json(Extent extent);
// {"name", "position", "size", "workArea": {"position", "size"}, "scaleFactor"}; null for
// no monitor.
std::string monitor_json(const std::optional<Monitor>& monitor);

} // namespace webshell
