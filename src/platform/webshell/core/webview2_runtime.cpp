#include "platform/webshell/core/webview2_runtime.h"

#include <cstdio>

namespace webshell {

namespace {

constexpr std::string_view setup_failure = "Failed to setup app: ";

std::string missing_runtime_error(std::int32_t result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(result));
    // A loader that succeeded without naming a version found nothing either.
    if (result >= 0)
        return "the WebView2 runtime could not be found";
    return std::string("the WebView2 runtime could not be found (HRESULT ") + code + ")";
}

} // namespace

StartDecision decide_start(const RuntimeProbe& probe) {
    StartDecision decision;
    if (probe.result < 0 || !probe.version || probe.version->empty()) {
        decision.show_missing_runtime_dialog = true;
        decision.failure = std::string(setup_failure) + missing_runtime_error(probe.result);
    }
    return decision;
}

} // namespace webshell
