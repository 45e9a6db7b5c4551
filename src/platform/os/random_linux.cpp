#include <cerrno>

#include <sys/random.h>

#include "platform/os/error_text.h"
#include "platform/os/random.h"

namespace platform::os {

platform::Expected<void, std::string> random_bytes(void* out, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = getrandom(bytes + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return platform::unexpected("getrandom: " + platform::os::os_error_text(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

} // namespace platform::os
