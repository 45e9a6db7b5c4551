// The owner of a file descriptor, for the Linux side of the OS layer and for tests.
#pragma once

#include <unistd.h>

#include "platform/base/handle.h"

namespace platform::os {

// Closed when dropped; -1 holds nothing.
using Descriptor = platform::UniqueValue<int, ::close, -1>;

} // namespace platform::os
