#include <climits>
#include <cstdint>
#include <utility>

#include <windows.h>

#include "platform/os/file_system.h"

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
    const HANDLE file =
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return last_error();
    BY_HANDLE_FILE_INFORMATION data{};
    const BOOL read = ::GetFileInformationByHandle(file, &data);
    const DWORD code = ::GetLastError();
    ::CloseHandle(file);
    if (!read)
        return unexpected(error_from_code(static_cast<int>(code)));
    return info_from(data.dwFileAttributes, data.ftLastWriteTime,
                     std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow);
}

// Creates `path` after the folders above it, as far as they are missing.
Expected<void, Error> create_folder_chain(const std::filesystem::path& path) {
    if (::CreateDirectoryW(path.c_str(), nullptr))
        return {};
    const DWORD code = ::GetLastError();
    if (code == ERROR_ALREADY_EXISTS) {
        // Something is there already: fine when it is a folder (links followed).
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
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
    if (!::CreateDirectoryW(path.c_str(), nullptr)) {
        const DWORD again = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        // Made by somebody else meanwhile.
        if (again == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return {};
        return unexpected(error_from_code(static_cast<int>(again)));
    }
    return {};
}

} // namespace

Expected<FileInfo, Error> system_file_info(const NativePath& path) {
    // The directory entry answers without opening the file, which is what a folder of many
    // files costs least with; only a link (a reparse point) must be opened to be followed.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return last_error();
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return info_through_handle(path);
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
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return last_error();
    return reinterpret_cast<std::intptr_t>(file);
}

Expected<std::intptr_t, Error> system_create(const std::filesystem::path& path) {
    // Others may read it meanwhile, and it may be renamed over its target while still open.
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // A folder cannot be opened as a file; the system only says that access is denied.
        const DWORD code = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return unexpected(error_from_code(ERROR_DIRECTORY));
        return unexpected(error_from_code(static_cast<int>(code)));
    }
    return reinterpret_cast<std::intptr_t>(file);
}

Expected<std::intptr_t, Error> system_create_new(const std::filesystem::path& path) {
    // DeleteFileW takes a symbolic link away, not what it points to. What cannot be removed
    // (a folder, a junction, a file held open) is met by the creation below.
    ::DeleteFileW(path.c_str());
    // CREATE_NEW makes a file only where no name is, a link included; with
    // FILE_FLAG_OPEN_REPARSE_POINT no reparse point met at the name is followed either.
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if ((code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ||
             code == ERROR_ACCESS_DENIED) &&
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return unexpected(error_from_code(ERROR_DIRECTORY));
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
    if (!::MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return last_error();
    return {};
}

Expected<void, Error> system_remove_file(const std::filesystem::path& path) {
    if (!::DeleteFileW(path.c_str()))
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
    return create_folder_chain(folder);
}

Expected<NativePath, Error> system_resolved_folder(const std::filesystem::path& folder) {
    const std::wstring text = folder.empty() ? std::wstring(L".") : folder.native();
    // Opened with links and junctions followed; the system then names where it landed.
    const HANDLE handle =
        ::CreateFileW(text.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return last_error();
    BY_HANDLE_FILE_INFORMATION data{};
    std::wstring out(MAX_PATH, L'\0');
    bool read = ::GetFileInformationByHandle(handle, &data) != 0;
    DWORD length = 0;
    if (read) {
        length = ::GetFinalPathNameByHandleW(handle, out.data(), static_cast<DWORD>(out.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length >= out.size()) {
            out.resize(length + 1);
            length = ::GetFinalPathNameByHandleW(handle, out.data(), static_cast<DWORD>(out.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        }
        read = length != 0 && length < out.size();
    }
    const DWORD code = ::GetLastError();
    ::CloseHandle(handle);
    if (!read)
        return unexpected(error_from_code(static_cast<int>(code)));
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
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return last_error();
    return {};
}

} // namespace platform::os::detail
