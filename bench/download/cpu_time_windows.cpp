/*
 * Sums the calling thread's kernel and user time from GetThreadTimes, in seconds; a failed call
 * gives 0.
 */
#include <cstdint>

#include <windows.h>

#include "fetch.h"

namespace bench {

double thread_cpu_seconds() {
    FILETIME created{}, ended{}, kernel{}, user{};
    if (!::GetThreadTimes(::GetCurrentThread(), &created, &ended, &kernel, &user))
        return 0;
    // Both are counts of 100-nanosecond intervals.
    const auto count = [](const FILETIME& time) {
        return double(std::uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime);
    };
    // Dividing by 1e7 turns the 100-nanosecond counts into seconds.
    return (count(kernel) + count(user)) / 1e7;
}

} // namespace bench
