// Links planted in a game folder by the tests: symbolic links on Linux; on Windows a
// junction for a folder, as anybody may make one, and a symbolic link for a file where the
// system lets the test make it.
#pragma once

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>
#include <winioctl.h>
#endif

namespace murven::testing {

#ifdef _WIN32

// A junction at `link` (a folder made for it) that leads to the folder `target`.
inline bool plant_folder_link(const std::filesystem::path& link,
                              const std::filesystem::path& target) {
    std::error_code error;
    std::filesystem::create_directories(target, error);
    if (!std::filesystem::create_directory(link, error))
        return false;
    const std::wstring substitute = L"\\??\\" + std::filesystem::absolute(target).wstring();
    const std::wstring print = std::filesystem::absolute(target).wstring();
    // The mount-point form of REPARSE_DATA_BUFFER, which the user-mode headers leave out:
    // tag, data length, reserved, then the two names' offsets and lengths and the names,
    // each ended by a NUL.
    const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
    const std::size_t header = 8;
    std::vector<std::byte> buffer(header + 8 + names);
    const auto put16 = [&](std::size_t at, std::size_t value) {
        const auto word = static_cast<WORD>(value);
        std::memcpy(buffer.data() + at, &word, sizeof(word));
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, sizeof(tag));
    put16(4, 8 + names);
    put16(8, 0);
    put16(10, substitute.size() * sizeof(wchar_t));
    put16(12, (substitute.size() + 1) * sizeof(wchar_t));
    put16(14, print.size() * sizeof(wchar_t));
    std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
    std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
                (print.size() + 1) * sizeof(wchar_t));
    const HANDLE folder =
        ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return false;
    DWORD returned = 0;
    const BOOL set =
        ::DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                          static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
    ::CloseHandle(folder);
    if (!set) {
        std::filesystem::remove(link, error);
        return false;
    }
    return true;
}

#else

inline bool plant_folder_link(const std::filesystem::path& link,
                              const std::filesystem::path& target) {
    std::error_code error;
    std::filesystem::create_directories(target, error);
    std::filesystem::create_directory_symlink(target, link, error);
    return !error;
}

#endif

// A symbolic link at `link` to the file `target`.
inline bool plant_file_link(const std::filesystem::path& link,
                            const std::filesystem::path& target) {
    std::error_code error;
    std::filesystem::create_symlink(target, link, error);
    return !error;
}

} // namespace murven::testing
