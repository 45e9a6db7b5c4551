#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/os/folder_lock.h"

namespace platform::os {

Expected<FolderLock, Error> FolderLock::acquire(const std::filesystem::path& folder) {
    const char* path = folder.empty() ? "." : folder.c_str();
    // A lock of flock belongs to one opening of the folder: a second opening, in this
    // process or another, waits for it. Not inherited by programs started meanwhile.
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return unexpected(error_from_code(errno));
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        const int code = errno;
        ::close(fd);
        return unexpected(error_from_code(code));
    }
    return FolderLock(fd);
}

void FolderLock::release() {
    // Closing the only descriptor of this opening gives the lock up.
    if (m_handle != invalid)
        ::close(static_cast<int>(std::exchange(m_handle, invalid)));
}

} // namespace platform::os
