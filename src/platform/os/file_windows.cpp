#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <windows.h>

#include "platform/os/file_system.h"
#include "platform/os/handle_windows.h"
#include "platform/os/long_path_windows.h"

namespace platform::os::detail {

namespace {

// 1601-01-01 to 1970-01-01 in the 100-nanosecond intervals of a Windows file time.
constexpr std::int64_t unix_epoch_as_file_time = 116444736000000000;
constexpr std::int64_t file_time_per_second = 10000000;

Unexpected<Error> last_error() {
    return unexpected(error_from_code(static_cast<int>(::GetLastError())));
}

// The portable File keeps a handle as an integer (a descriptor on Linux); the value is one
// that system_open_read or system_create made from a HANDLE, so the round trip is exact, and
// a handle is never dereferenced, so no pointer's origin is lost.
HANDLE handle_of(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value); // NOLINT(performance-no-int-to-ptr)
}

// A file time is read as a signed 64-bit number: one before 1970 (negative seconds since
// then, whatever the fraction) gives no mtime; after it, the whole seconds.
FileInfo info_from(DWORD attributes, FILETIME written, std::uint64_t size) {
    FileInfo info;
    info.size = size;
    info.is_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const auto time = static_cast<std::int64_t>(std::uint64_t{written.dwHighDateTime} << 32 |
                                                written.dwLowDateTime);
    if (time >= unix_epoch_as_file_time)
        info.mtime =
            static_cast<std::uint64_t>((time - unix_epoch_as_file_time) / file_time_per_second);
    return info;
}

// The metadata of what a link points to, read through a handle that the system opens on the
// link's target. No right to read the file is asked for, and every sharing mode is allowed,
// so that a file open in another program is still described.
Expected<FileInfo, Error> info_through_handle(const std::wstring& path) {
    const HANDLE opened =
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return last_error();
    const detail::WinHandle file(opened);
    BY_HANDLE_FILE_INFORMATION data{};
    if (!::GetFileInformationByHandle(file.get(), &data))
        return last_error();
    return info_from(data.dwFileAttributes, data.ftLastWriteTime,
                     std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow);
}

// Whether `path` names a folder (links followed).
bool is_folder(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates `path` after the folders above it, as far as they are missing.
Expected<void, Error> create_folder_chain(const std::filesystem::path& path) {
    const std::wstring long_form = long_path(path.native());
    if (::CreateDirectoryW(long_form.c_str(), nullptr))
        return {};
    const DWORD code = ::GetLastError();
    if (code == ERROR_ALREADY_EXISTS) {
        // Something is there already: fine when it is a folder.
        if (is_folder(long_form))
            return {};
        return unexpected(error_from_code(static_cast<int>(code)));
    }
    if (code != ERROR_PATH_NOT_FOUND)
        return unexpected(error_from_code(static_cast<int>(code)));
    const std::filesystem::path parent = path.parent_path();
    if (parent.empty() || parent == path || parent == path.root_path())
        return unexpected(error_from_code(static_cast<int>(code)));
    if (auto made = create_folder_chain(parent); !made)
        return made;
    if (!::CreateDirectoryW(long_form.c_str(), nullptr)) {
        const DWORD again = ::GetLastError();
        // Made by somebody else meanwhile.
        if (again == ERROR_ALREADY_EXISTS && is_folder(long_form))
            return {};
        return unexpected(error_from_code(static_cast<int>(again)));
    }
    return {};
}

// The final name of an open folder in the "\\?\C:\..." form, from its name within its volume
// and the drive that `path` (the path it was opened by) begins with, when that drive is the
// folder's volume. Wine's GetFinalPathNameByHandleW names no path longer than MAX_PATH (it
// fails with ERROR_MORE_DATA whatever the buffer); this names it as that call would.
std::optional<std::wstring> name_on_own_drive(HANDLE handle, const std::wstring& path,
                                              DWORD volume_serial) {
    std::wstring_view rest = path;
    if (rest.starts_with(L"\\\\?\\"))
        rest.remove_prefix(4);
    if (rest.size() < 2 || rest[1] != L':')
        return std::nullopt;
    const std::wstring drive(rest.substr(0, 2));
    DWORD drive_serial = 0;
    if (!::GetVolumeInformationW((drive + L"\\").c_str(), nullptr, 0, &drive_serial, nullptr,
                                 nullptr, nullptr, 0) ||
        drive_serial != volume_serial)
        return std::nullopt;
    std::vector<char> buffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
    if (!::GetFileInformationByHandleEx(handle, FileNameInfo, info,
                                        static_cast<DWORD>(buffer.size())))
        return std::nullopt;
    return L"\\\\?\\" + drive +
           std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
}

} // namespace

Expected<FileInfo, Error> system_file_info(const NativePath& path) {
    // The directory entry answers without opening the file, which is what a folder of many
    // files costs least with; only a link (a reparse point) must be opened to be followed.
    const std::wstring long_form = long_path(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(long_form.c_str(), GetFileExInfoStandard, &data))
        return last_error();
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return info_through_handle(long_form);
    return info_from(data.dwFileAttributes, data.ftLastWriteTime,
                     std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow);
}

// Windows looks a path up as fast as a folder handle would: the reader keeps no folder.
Expected<FileInfo, Error> system_info_in_folder(NativePath&, std::intptr_t&,
                                                const NativePath& path) {
    return system_file_info(path);
}

Expected<std::intptr_t, Error> system_open_read(const std::filesystem::path& path) {
    // Others may go on writing, renaming or removing the file while it is read, as on Linux.
    const HANDLE file = ::CreateFileW(long_path(path.native()).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return last_error();
    return reinterpret_cast<std::intptr_t>(file);
}

Expected<std::intptr_t, Error> system_create(const std::filesystem::path& path) {
    // Others may read it meanwhile, and it may be renamed over its target while still open.
    // A folder of that name is refused by the system with its "access denied".
    const HANDLE file = ::CreateFileW(long_path(path.native()).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return last_error();
    return reinterpret_cast<std::intptr_t>(file);
}

Expected<std::intptr_t, Error> system_create_new(const std::filesystem::path& path) {
    const std::wstring long_form = long_path(path.native());
    // DeleteFileW takes a symbolic link away, not what it points to. What cannot be removed
    // (a folder, a junction, a file held open) is met by the creation below.
    ::DeleteFileW(long_form.c_str());
    // CREATE_NEW makes a file only where no name is, a link included; with
    // FILE_FLAG_OPEN_REPARSE_POINT no reparse point met at the name is followed either.
    const HANDLE file = ::CreateFileW(
        long_form.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        // A folder at the name gets the answer that creating the file over it gets from the
        // system, "access denied", not "file exists": the caller asked to create the file.
        if ((code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) && is_folder(long_form))
            return unexpected(error_from_code(ERROR_ACCESS_DENIED));
        return unexpected(error_from_code(static_cast<int>(code)));
    }
    return reinterpret_cast<std::intptr_t>(file);
}

void system_close_quietly(std::intptr_t handle) {
    ::CloseHandle(handle_of(handle));
}

Expected<void, Error> system_close(std::intptr_t handle) {
    if (!::CloseHandle(handle_of(handle)))
        return last_error();
    return {};
}

std::size_t system_file_length(std::intptr_t handle) {
    LARGE_INTEGER length{};
    return ::GetFileSizeEx(handle_of(handle), &length) && length.QuadPart > 0
               ? static_cast<std::size_t>(length.QuadPart)
               : 0;
}

void prepare_buffer(char*, std::size_t) {
    // Windows maps a fresh buffer's pages in fast enough as they are first written.
}

Expected<std::size_t, Error> system_read(std::intptr_t handle, std::span<char> buffer) {
    const DWORD want = buffer.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(buffer.size());
    DWORD got = 0;
    if (!::ReadFile(handle_of(handle), buffer.data(), want, &got, nullptr))
        return last_error();
    return std::size_t{got};
}

Expected<void, Error> system_write_all(std::intptr_t handle, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD want =
            bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD put = 0;
        if (!::WriteFile(handle_of(handle), bytes.data(), want, &put, nullptr))
            return last_error();
        bytes.remove_prefix(put);
    }
    return {};
}

void system_start_writeback(std::intptr_t) {
    // Windows has no call that starts writing back without waiting; flush() does it all.
}

Expected<void, Error> system_flush(std::intptr_t handle) {
    if (!::FlushFileBuffers(handle_of(handle)))
        return last_error();
    return {};
}

Expected<void, Error> system_rename_replacing(const std::filesystem::path& from,
                                              const std::filesystem::path& to) {
    // Write-through: the call returns once the move is on the disk, so that a verified file
    // is not lost to a crash right after it was put in place.
    if (!::MoveFileExW(long_path(from.native()).c_str(), long_path(to.native()).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return last_error();
    return {};
}

Expected<void, Error> system_remove_file(const std::filesystem::path& path) {
    if (!::DeleteFileW(long_path(path.native()).c_str()))
        return last_error();
    return {};
}

Expected<void, Error> system_create_folders(const std::filesystem::path& path) {
    // "a\b\" names the folder "a\b": CreateDirectoryW takes it as it is, but the walk up
    // through the parents must not stop at the trailing separator's empty name.
    std::filesystem::path folder = path;
    while (!folder.empty() && !folder.has_filename() && folder != folder.root_path())
        folder = folder.parent_path();
    if (folder.empty())
        return {};
    // A drive's root (or a share's) is there or not; it is never made, and the system would
    // answer for it as for no folder ("C:\" is refused with an access denied, or with none).
    if (!folder.has_relative_path() && folder.has_root_directory()) {
        if (is_folder(long_path(folder.native())))
            return {};
        return last_error();
    }
    return create_folder_chain(folder);
}

Expected<NativePath, Error> system_resolved_folder(const std::filesystem::path& folder) {
    const std::wstring text = long_path(folder.empty() ? std::wstring(L".") : folder.native());
    // Opened with links and junctions followed; the system then names where it landed.
    const HANDLE opened =
        ::CreateFileW(text.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return last_error();
    const detail::WinHandle owner(opened);
    const HANDLE handle = owner.get();
    BY_HANDLE_FILE_INFORMATION data{};
    std::wstring out(MAX_PATH, L'\0');
    bool read = ::GetFileInformationByHandle(handle, &data) != 0;
    DWORD length = 0;
    if (read) {
        // A name longer than the buffer gives the size it needs, or (Wine) fails with
        // ERROR_MORE_DATA: the buffer grows up to the longest path there is.
        constexpr std::size_t longest = 32768;
        while (true) {
            length = ::GetFinalPathNameByHandleW(handle, out.data(), static_cast<DWORD>(out.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            const bool short_buffer =
                length >= out.size() || (length == 0 && ::GetLastError() == ERROR_MORE_DATA);
            if (!short_buffer || out.size() >= longest)
                break;
            out.resize(std::max<std::size_t>(std::size_t{length} + 1, longest));
        }
        read = length != 0 && length < out.size();
        if (!read && ::GetLastError() == ERROR_MORE_DATA) {
            if (auto named = name_on_own_drive(handle, text, data.dwVolumeSerialNumber)) {
                out = std::move(*named);
                length = static_cast<DWORD>(out.size());
                read = true;
            } else {
                ::SetLastError(ERROR_MORE_DATA);
            }
        }
    }
    if (!read)
        return last_error();
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return unexpected(error_from_code(ERROR_DIRECTORY));
    out.resize(length);
    while (out.size() > 1 && out.back() == L'\\')
        out.pop_back();
    return out;
}

bool system_path_within(const NativePath& resolved, const NativePath& root) {
    // Names compare without regard to letter case, as the file system does.
    if (resolved.size() < root.size())
        return false;
    if (::CompareStringOrdinal(resolved.data(), static_cast<int>(root.size()), root.data(),
                               static_cast<int>(root.size()), TRUE) != CSTR_EQUAL)
        return false;
    return resolved.size() == root.size() || resolved[root.size()] == L'\\' || root.back() == L'\\';
}

int system_access_denied_code() {
    return ERROR_ACCESS_DENIED;
}

Expected<void, Error> system_set_executable(const std::filesystem::path& path) {
    // Windows runs a file by its name, not by a permission bit; the file must still be there.
    if (::GetFileAttributesW(long_path(path.native()).c_str()) == INVALID_FILE_ATTRIBUTES)
        return last_error();
    return {};
}

} // namespace platform::os::detail
