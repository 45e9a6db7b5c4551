#include <cerrno>

#include "platform/os/error.h"

namespace platform::os {

ErrorKind error_kind(int code) {
    switch (code) {
    case ENOENT:
        return ErrorKind::not_found;
    case EACCES:
    case EPERM:
    case EROFS:
        return ErrorKind::access_denied;
    case ENOSPC:
    case EDQUOT:
        return ErrorKind::no_space;
    case EISDIR:
        return ErrorKind::is_directory;
    case EAGAIN:
        return ErrorKind::resource_exhausted;
    case ENOMEM:
        return ErrorKind::out_of_memory;
    case EINVAL:
        return ErrorKind::invalid_input;
    default:
        return ErrorKind::other;
    }
}

} // namespace platform::os
