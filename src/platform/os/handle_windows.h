// The owner of a Windows kernel handle (thread, process, file, pipe), for the Windows side
// of the OS layer and its tests.
#pragma once

#include <windows.h>

#include "platform/base/handle.h"

namespace platform::os::detail {

// A plain function: the address of the imported CloseHandle is no constant.
inline void close_handle(HANDLE handle) {
    ::CloseHandle(handle);
}

// Closed when dropped; null holds nothing. A call that reports failure with
// INVALID_HANDLE_VALUE is checked before its handle is given to an owner.
using WinHandle = platform::Handle<void, close_handle>;

} // namespace platform::os::detail
