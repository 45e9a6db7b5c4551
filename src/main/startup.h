// Start-up steps that run before the shell takes the main thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "app/app_context.h"
#include "platform/base/expected.h"
#include "platform/os/error.h"
#include "platform/os/thread.h"
#include "platform/webshell/core/assets.h"

namespace murven {

inline constexpr std::size_t config_thread_stack = platform::os::thread_stack_size;
inline constexpr char config_thread_name[] = "murven-config";

// Makes a write to a connection that the other side has closed fail with EPIPE instead of
// ending the process. The HTTP client asks curl not to touch signals (it runs on worker
// threads), so the process must ignore SIGPIPE itself; done once, before any thread starts.
void ignore_broken_pipe();

// The fatal text for a configuration thread that cannot be created: the system's message
// with its code and the kind of failure, so the report says what went wrong as well as how
// the system put it.
std::string thread_creation_failure(const platform::os::Error& error);

// Builds the configuration on a thread of its own with an 8 MiB stack and waits for it.
// The error is the text of the fatal message when the thread cannot be created.
platform::Expected<AppContext, std::string>
build_context_on_config_thread(std::unique_ptr<webshell::AssetProvider> assets);

} // namespace murven
