// Random bytes from the operating system's random source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/expected.h"

namespace platform::os {

// Fills `out` with `size` random bytes, or gives the system's error text.
platform::Expected<void, std::string> random_bytes(void* out, std::size_t size);

// One random 64-bit number; a failing random source is a fatal error of the process,
// since a predictable nonce or key would quietly weaken every page.
std::uint64_t random_u64();

} // namespace platform::os
