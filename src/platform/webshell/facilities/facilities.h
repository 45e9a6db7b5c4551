// The facilities that need no window: the application, paths, events and resources. The
// window and web-view facilities (window_facilities.h) ask the backend beside them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/version.h"
#include "platform/webshell/core/context.h"
#include "platform/webshell/core/router.h"
#include "platform/webshell/facilities/events.h"
#include "platform/webshell/facilities/resources.h"

namespace webshell {

// The shell's own version, answered by "app:shell_version": the version of the build.
inline constexpr const char* shell_version = platform::project_version;

struct PortableFacilities {
    const Context* context = nullptr;
    EventHub* events = nullptr;
    // Sends `event` with `payload_json` to the listeners of every web view, or of the web
    // view `target` only.
    std::function<void(std::string_view event, std::string_view payload_json,
                       std::optional<std::string_view> target)>
        emit;
    // The objects pages hold by identifier; resources:close releases them. Without a
    // table every identifier is unknown.
    ResourceTable* resources = nullptr;
};

void add_portable_facilities(Router& router, const PortableFacilities& facilities);

// What a facility command computes: the JSON text it answers with, or the text it refuses
// the call with.
using FacilityAnswer = platform::Expected<std::string, std::string>;

// A command that settles every call with what `compute(call)` returns, so that no path
// through a facility can leave a call unanswered.
template <class F>
FacilityCommandFn answering(F compute) {
    return [compute](Call& call) {
        FacilityAnswer answer = compute(call);
        if (answer)
            call.resolve(std::move(*answer));
        else
            call.reject(std::move(answer.error()));
    };
}

// A JSON string's text, as the facilities answer names and paths.
std::string json_string(std::string_view text);

// Path texts, '/'-separated.
std::string normalize_path(std::string_view path);
std::string dirname_of(std::string_view path);
std::string extname_of(std::string_view path);
std::string basename_of(std::string_view path);

} // namespace webshell
