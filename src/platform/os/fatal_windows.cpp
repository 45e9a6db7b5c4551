#include <cstdio>
#include <string>

#include <pthread.h>
#include <windows.h>

#include "platform/os/fatal_system.h"

namespace platform::os::detail {

std::string thread_name() {
    char name[64] = "";
    if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0 || name[0] == '\0')
        std::snprintf(name, sizeof name, "unnamed");
    return name;
}

void report_and_end(std::string_view report) {
    // A GUI program usually has no standard error at all; then the report goes nowhere.
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        ::WriteFile(error, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
    }
    // The fail-fast termination: the system ends the process at once, running no handler,
    // no unwinding and no exit routine of any library, with its own fail-fast status.
    __asm__ volatile("int $0x29" : : "c"(FAST_FAIL_FATAL_APP_EXIT) : "memory");
    __builtin_unreachable();
}

} // namespace platform::os::detail
