#include <algorithm>
#include <optional>
#include <string>

#include <windows.h>

#include "platform/os/error_text.h"
#include "platform/os/handle_windows.h"
#include "platform/os/image_file.h"
#include "platform/os/utf16_windows.h"

namespace platform::os {
namespace {

std::string last_error_text() {
    return os_error_text(static_cast<int>(::GetLastError()));
}

} // namespace

Expected<std::vector<std::uint8_t>, std::string> read_image_file(const std::string& path,
                                                                 std::size_t max_bytes) {
    const std::string prefix = "cannot read image file `" + path + "`: ";
    const std::optional<std::wstring> wide = detail::to_utf16(path);
    if (!wide)
        return unexpected(prefix + os_error_text(ERROR_INVALID_NAME));
    // Others may go on writing or renaming the file while it is read, as on Linux; a folder
    // opens too (backup semantics), to be refused below as on Linux.
    const HANDLE raw = ::CreateFileW(wide->c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (raw == INVALID_HANDLE_VALUE)
        return unexpected(prefix + last_error_text());
    const detail::WinHandle file(raw);
    // Pipes and devices are not files: reading one could wait without end.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK)
        return unexpected(prefix + "not a regular file");
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info))
        return unexpected(prefix + last_error_text());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return unexpected(prefix + "not a regular file");
    const std::uint64_t size =
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > max_bytes)
        return unexpected(prefix + "larger than " + std::to_string(max_bytes >> 20) + " MiB");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(file.get(), bytes.data() + done, want, &got, nullptr))
            return unexpected(prefix + last_error_text());
        if (got == 0)
            break;
        done += got;
    }
    // A file that shrank while it was read gives what it still had.
    bytes.resize(done);
    return bytes;
}

} // namespace platform::os
