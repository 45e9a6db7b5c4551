// Threads of the program's own, each with a stack of a known size. The system's default
// differs (8 MiB on most Linux systems, 1 MiB on Windows) and the work on these threads
// (the JSON reader's nesting, the page's commands) is sized for 8 MiB, so every thread the
// program makes asks for it.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/base/expected.h"
#include "platform/os/error.h"

namespace platform::os {

inline constexpr std::size_t thread_stack_size = std::size_t{8} << 20;

struct ThreadStart {
    // Shown by debuggers and in the fatal report; empty keeps the system's default. Linux
    // keeps the first 15 bytes.
    std::string_view name;
    std::size_t stack_size = thread_stack_size;
};

// Starts `work` on a new thread that nobody joins; the thread ends when `work` returns.
// Fails when the system cannot create the thread, and `work` is then dropped unrun.
Expected<void, Error> start_detached_thread(std::function<void()> work, ThreadStart start = {});

// Runs `work` on a new thread and waits for it to end.
Expected<void, Error> run_on_new_thread(std::function<void()> work, ThreadStart start = {});

} // namespace platform::os
