// The two steps of the WebView2 backend's make_backend(), apart so that tests can make the
// backend on a machine without the runtime, where the first step would end the process. Both
// reach the engine through `engine` only: make_backend() passes installed_engine().
#pragma once

#include <memory>
#include <string>

#include "platform/base/expected.h"
#include "platform/webshell/core/backend.h"
#include "platform/webshell/webview2/engine.h"

namespace webshell::webview2 {

// Returns when a WebView2 runtime is installed. Without one, the system's task dialog titled
// "Error" says where to get it, and once the user closes it the process ends as when window
// `main` cannot be created: nothing of the launcher could be shown anyway.
void require_runtime(Engine& engine);

// The backend itself, as make_backend() makes it once require_runtime() has returned; it
// keeps `engine`, which outlives it.
platform::Expected<std::unique_ptr<Backend>, std::string> make_backend_unchecked(Engine& engine);

} // namespace webshell::webview2
