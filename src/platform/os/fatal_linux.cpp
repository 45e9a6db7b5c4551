#include <cstdlib>
#include <string>

#include <pthread.h>
#include <unistd.h>

#include "platform/os/fatal.h"

namespace os {

void fatal_error(std::string_view message, std::source_location where) {
    char name[32] = "unnamed";
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::string report = "fatal error in thread '";
    report += name;
    report += "' at ";
    report += where.file_name();
    report += ':';
    report += std::to_string(where.line());
    report += ": ";
    report += message;
    report += '\n';
    // One write, so that the report is not interleaved with other threads' output.
    std::size_t written = 0;
    while (written < report.size()) {
        const ssize_t n = ::write(STDERR_FILENO, report.data() + written, report.size() - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    std::abort();
}

} // namespace os
