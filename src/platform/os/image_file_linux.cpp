#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/descriptor_linux.h"
#include "platform/os/error_text.h"
#include "platform/os/image_file.h"

namespace platform::os {

Expected<std::vector<std::uint8_t>, std::string> read_image_file(const std::string& path,
                                                                 std::size_t max_bytes) {
    const std::string prefix = "cannot read image file `" + path + "`: ";
    // Not blocking on open: a named pipe given as the path must not hang the main loop.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file)
        return unexpected(prefix + os_error_text(errno));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return unexpected(prefix + os_error_text(errno));
    if (!S_ISREG(info.st_mode))
        return unexpected(prefix + "not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
        return unexpected(prefix + "larger than " + std::to_string(max_bytes >> 20) + " MiB");
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return unexpected(prefix + os_error_text(errno));
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // A file that shrank while it was read gives what it still had.
    bytes.resize(done);
    return bytes;
}

} // namespace platform::os
