#include "platform/os/fatal.h"

#include <string>

#include "platform/os/fatal_system.h"

namespace platform::os {

void fatal_error(std::string_view message, std::source_location where) {
    std::string report = "fatal error in thread '";
    report += detail::thread_name();
    report += "' at ";
    report += where.file_name();
    report += ':';
    report += std::to_string(where.line());
    report += ": ";
    report += message;
    report += '\n';
    detail::report_and_end(report);
}

} // namespace platform::os
