#include "main/startup.h"

#include <optional>
#include <string_view>

#include "platform/os/error_text.h"
#include "platform/os/thread.h"

namespace murven {

namespace {

// How the report names what kind of failure it was.
std::string_view kind_text(platform::os::ErrorKind kind) {
    using platform::os::ErrorKind;
    switch (kind) {
    case ErrorKind::resource_exhausted:
        return "resource temporarily exhausted";
    case ErrorKind::out_of_memory:
        return "out of memory";
    case ErrorKind::invalid_input:
        return "invalid input";
    case ErrorKind::access_denied:
        return "permission denied";
    default:
        return "other";
    }
}

} // namespace

std::string thread_creation_failure(const platform::os::Error& error) {
    return "unable to create thread with 8MiB stack: " +
           platform::os::format_os_error(platform::os::system_message(error.code), error.code,
                                         "kind: " + std::string(kind_text(error.kind)));
}

platform::Expected<AppContext, std::string>
build_context_on_config_thread(std::unique_ptr<webshell::AssetProvider> assets) {
    std::optional<AppContext> result;
    auto ran = platform::os::run_on_new_thread(
        [&] { result.emplace(build_context(std::move(assets))); },
        {.name = config_thread_name, .stack_size = config_thread_stack});
    if (!ran)
        return platform::unexpected(thread_creation_failure(ran.error()));
    // run_on_new_thread returns once the thread has ended, and the thread always fills the
    // context; clang-tidy 16 cannot follow the lambda.
    return std::move(*result); // NOLINT(bugprone-unchecked-optional-access)
}

} // namespace murven
