#include <cstdlib>
#include <string>

#include <pthread.h>
#include <unistd.h>

#include "platform/os/fatal_system.h"

namespace platform::os::detail {

std::string thread_name() {
    char name[32] = "unnamed";
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

void report_and_end(std::string_view report) {
    std::size_t written = 0;
    while (written < report.size()) {
        const ssize_t n = ::write(STDERR_FILENO, report.data() + written, report.size() - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    std::abort();
}

} // namespace platform::os::detail
