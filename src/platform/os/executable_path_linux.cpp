#include <cerrno>
#include <string>

#include <unistd.h>

#include "platform/os/error_text.h"
#include "platform/os/executable_path.h"

namespace platform::os {

Expected<std::filesystem::path, std::string> executable_path() {
    // readlink neither terminates nor says whether it cut the path short: a result that
    // fills the whole buffer may be cut, so read again with twice the room.
    constexpr std::size_t limit = std::size_t{1} << 20;
    std::string buffer(256, '\0');
    while (true) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return unexpected(os_error_text(errno));
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return std::filesystem::path(std::move(buffer));
        }
        if (buffer.size() >= limit)
            return unexpected(os_error_text(ENAMETOOLONG));
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace platform::os
