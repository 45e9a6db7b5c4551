#include <chrono>
#include <thread>
#include <utility>

#include <windows.h>

#include "platform/os/folder_lock.h"
#include "platform/os/long_path_windows.h"

namespace platform::os {

namespace {

// Hidden, and gone whenever nobody holds the lock.
constexpr wchar_t lock_file_name[] = L".folder.lock";

// How often a waiting holder asks again: Windows has no waiting open.
constexpr std::chrono::milliseconds retry_pause{50};
// A lock file being deleted refuses access for the moment its last handle takes to close;
// refused for longer, the folder is not ours to write.
constexpr int denied_tries = 100;

} // namespace

Expected<FolderLock, Error> FolderLock::acquire(const std::filesystem::path& folder) {
    const std::wstring path = detail::long_path(
        (folder.empty() ? std::filesystem::path(lock_file_name) : folder / lock_file_name)
            .native());
    int denied = 0;
    while (true) {
        // No sharing: a second opening, in this process or another, fails until the holder
        // closes it, which the system does when the process ends. A reparse point at the
        // name is opened (and deleted) itself, never followed.
        const HANDLE file = ::CreateFileW(
            path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
            FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
            nullptr);
        if (file != INVALID_HANDLE_VALUE)
            return FolderLock(reinterpret_cast<std::intptr_t>(file));
        const DWORD code = ::GetLastError();
        if (code == ERROR_ACCESS_DENIED && ++denied < denied_tries) {
            std::this_thread::sleep_for(retry_pause);
            continue;
        }
        if (code != ERROR_SHARING_VIOLATION)
            return unexpected(error_from_code(static_cast<int>(code)));
        // Held: every holder's end may show a moment of refused access again.
        denied = 0;
        std::this_thread::sleep_for(retry_pause);
    }
}

void FolderLock::release() {
    if (m_handle != invalid)
        ::CloseHandle(reinterpret_cast<HANDLE>( // NOLINT(performance-no-int-to-ptr)
            std::exchange(m_handle, invalid)));
}

} // namespace platform::os
