// Descriptors in tests: the one owner (the OS layer's), and pipes made of two of them.
#pragma once

#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "platform/os/descriptor_linux.h"

namespace test_support {

using Descriptor = platform::os::Descriptor;

struct Pipe {
    Descriptor read_end;
    Descriptor write_end;
};

// A pipe whose ends are not inherited by programs started later; nothing when the system
// refuses.
inline std::optional<Pipe> open_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    return Pipe{Descriptor(ends[0]), Descriptor(ends[1])};
}

} // namespace test_support
