#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/error_text.h"
#include "platform/webshell/images.h"

namespace webshell {
namespace {

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

platform::Expected<std::vector<std::uint8_t>, std::string>
read_image_file(const std::string& path) {
    const std::string prefix = "cannot read image file `" + path + "`: ";
    // Not blocking on open: a named pipe given as the path must not hang the main loop.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (file.fd < 0)
        return platform::unexpected(prefix + platform::os::os_error_text(errno));
    struct stat info {};
    if (::fstat(file.fd, &info) != 0)
        return platform::unexpected(prefix + platform::os::os_error_text(errno));
    if (!S_ISREG(info.st_mode))
        return platform::unexpected(prefix + "not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > max_image_file_bytes) {
        return platform::unexpected(prefix + "larger than " +
                                    std::to_string(max_image_file_bytes >> 20) + " MiB");
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(file.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return platform::unexpected(prefix + platform::os::os_error_text(errno));
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // A file that shrank while it was read gives what it still had.
    bytes.resize(done);
    return bytes;
}

} // namespace webshell
