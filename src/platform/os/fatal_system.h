// The system's side of the fatal-error path, one twin per OS (fatal_linux.cpp,
// fatal_windows.cpp); fatal.cpp writes the report. Internal to platform/os.
#pragma once

#include <string>
#include <string_view>

namespace platform::os::detail {

// The calling thread's name, or "unnamed".
std::string thread_name();
// Writes `report` to standard error in one write (so that it is not interleaved with other
// threads' output) and ends the process at once, unwinding nothing.
[[noreturn]] void report_and_end(std::string_view report);

} // namespace platform::os::detail
