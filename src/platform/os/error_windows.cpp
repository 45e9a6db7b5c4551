#include <windows.h>

#include "platform/os/error.h"

namespace platform::os {

// Opening a folder as a file mostly reports ERROR_ACCESS_DENIED, which stays access_denied:
// only ERROR_DIRECTORY names the folder itself.
ErrorKind error_kind(int code) {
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
    case ERROR_MAX_THRDS_REACHED:
    case ERROR_NOT_ENOUGH_QUOTA:
    case ERROR_NO_SYSTEM_RESOURCES:
        return ErrorKind::resource_exhausted;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ErrorKind::out_of_memory;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
        return ErrorKind::invalid_input;
    case ERROR_DIRECTORY:
        return ErrorKind::is_directory;
    default:
        return ErrorKind::other;
    }
}

} // namespace platform::os
