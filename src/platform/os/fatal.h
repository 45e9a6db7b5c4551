// The shell's fatal-error path: one report on standard error, then an immediate abort.
#pragma once

#include <source_location>
#include <string_view>

namespace platform::os {

// Writes "fatal error in thread '<name>' at <file>:<line>: <message>" to standard error in
// one write and aborts the process without unwinding anything.
[[noreturn]] void fatal_error(std::string_view message,
                              std::source_location where = std::source_location::current());

} // namespace platform::os
