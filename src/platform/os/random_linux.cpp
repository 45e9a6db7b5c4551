#include <cerrno>
#include <cstring>

#include <sys/random.h>

#include "platform/os/random.h"

namespace os {

platform::Expected<void, std::string> random_bytes(void* out, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = getrandom(bytes + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int code = errno;
            return platform::unexpected(std::string("getrandom: ") + std::strerror(code) +
                                        " (os error " + std::to_string(code) + ")");
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

} // namespace os
