#include <string>

#include <windows.h>

#include "platform/os/error_text.h"
#include "platform/os/executable_path.h"

namespace platform::os {

Expected<std::filesystem::path, std::string> executable_path() {
    // GetModuleFileNameW cuts a path that does not fit and returns the buffer's size: read
    // again with twice the room. Windows paths end at 32767 UTF-16 units.
    constexpr std::size_t limit = std::size_t{1} << 16;
    std::wstring buffer(260, L'\0');
    while (true) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0)
            return unexpected(os_error_text(static_cast<int>(::GetLastError())));
        if (length < size) {
            buffer.resize(length);
            return std::filesystem::path(std::move(buffer));
        }
        if (buffer.size() >= limit)
            return unexpected(os_error_text(ERROR_INSUFFICIENT_BUFFER));
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace platform::os
