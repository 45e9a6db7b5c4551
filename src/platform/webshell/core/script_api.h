// The script the shell injects at document start into every web view. It defines the
// global `shell_api`:
//   shell_api.invoke(name, args)      -> Promise of the command's value
//   shell_api.listen(event, handler)  -> Promise of an unlisten function; the handler gets
//                                        {event, id, payload}
//   shell_api.unlisten(event, id)     -> Promise
//   shell_api.emit(event, payload), shell_api.emitTo(target, event, payload)
//   shell_api.window.minimize(), .close(), .startDragging()
// and the drag-region behaviour of elements carrying `drag_region_attribute`.
#pragma once

#include <string>
#include <string_view>

namespace webshell {

struct ScriptApiOptions {
    std::string_view key;
    bool freeze_prototype = false;
    // A JavaScript expression for the platform's function that posts one string to the
    // shell (Backend::post_function); the script does nothing where it is not a function.
    std::string_view post_function = {};
};

std::string script_api_source(const ScriptApiOptions& options);

} // namespace webshell
