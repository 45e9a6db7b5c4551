#include "platform/os/random.h"

#include "platform/os/fatal.h"

namespace platform::os {

std::uint64_t random_u64() {
    std::uint64_t value = 0;
    if (auto drawn = random_bytes(&value, sizeof value); !drawn)
        fatal_error("the random source failed: " + drawn.error());
    return value;
}

} // namespace platform::os
