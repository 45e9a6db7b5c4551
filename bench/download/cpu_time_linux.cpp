/*
 * Reads the calling thread's CPU time in seconds from its POSIX clock.
 */
#include <ctime>

#include "fetch.h"

namespace bench {

double thread_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace bench
