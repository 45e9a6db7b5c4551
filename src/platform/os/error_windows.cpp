#include <windows.h>

#include "platform/os/error.h"
#include "platform/os/error_text.h"

namespace platform::os {

namespace {

ErrorKind kind_of(int code) {
    switch (static_cast<DWORD>(code)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return ErrorKind::not_found;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return ErrorKind::access_denied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ErrorKind::no_space;
    // What opening a folder as a file gives.
    case ERROR_DIRECTORY:
        return ErrorKind::is_directory;
    default:
        return ErrorKind::other;
    }
}

} // namespace

Error error_from_code(int code) {
    return Error{code, kind_of(code), os_error_text(code)};
}

} // namespace platform::os
