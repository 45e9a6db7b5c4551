#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/file_system.h"

namespace platform::os::detail {

// Maps in the pages of a large fresh buffer with one call before it is filled. Touched one by
// one, each page costs a fault of its own, and under a hypervisor a fault costs several
// microseconds: for a hash cache of a few MiB that came to more than reading it. Best
// effort: a system without MADV_POPULATE_WRITE faults the pages in as before.
void prepare_buffer(char* data, std::size_t size) {
    constexpr std::size_t worth = std::size_t{256} * 1024;
    if (size < worth)
        return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto address = reinterpret_cast<std::uintptr_t>(data);
    const auto begin = (address + page - 1) / page * page;
    const auto end = (address + size) / page * page;
#ifdef MADV_POPULATE_WRITE
    if (end > begin)
        ::madvise(data + (begin - address), end - begin, MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)end;
#endif
}

namespace {

Unexpected<Error> last_error() {
    return unexpected(error_from_code(errno));
}

FileInfo info_from(const struct stat& st) {
    FileInfo info;
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.is_directory = S_ISDIR(st.st_mode);
    // A negative second count, whatever its fraction, lies before 1970.
    if (st.st_mtim.tv_sec >= 0)
        info.mtime = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
    return info;
}

} // namespace

Expected<FileInfo, Error> system_file_info(const NativePath& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return last_error();
    return info_from(st);
}

Expected<FileInfo, Error> system_info_in_folder(NativePath& folder, std::intptr_t& handle,
                                                const NativePath& path) {
    const std::size_t slash = path.rfind('/');
    // A name with no folder before it, or a path that ends in a separator, is looked up
    // whole, as is any file whose folder cannot be opened: stat then gives the right error.
    if (slash != std::string::npos && slash != 0 && slash + 1 < path.size()) {
        const std::string_view folder_of_path(path.data(), slash);
        if (handle < 0 || folder_of_path != folder) {
            if (handle >= 0)
                ::close(static_cast<int>(handle));
            folder.assign(folder_of_path);
            // O_PATH follows links in the folder's path as stat would, and needs no right to
            // read the folder.
            handle = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (handle < 0)
                folder.clear();
        }
        if (handle >= 0) {
            struct stat st {};
            if (::fstatat(static_cast<int>(handle), path.c_str() + slash + 1, &st, 0) != 0)
                return last_error();
            return info_from(st);
        }
    }
    return system_file_info(path);
}

Expected<std::intptr_t, Error> system_open_read(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return last_error();
    // Hashing reads a file once from start to end.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

Expected<std::intptr_t, Error> system_create(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return last_error();
    return fd;
}

Expected<std::intptr_t, Error> system_create_new(const std::filesystem::path& path) {
    // O_EXCL makes a file only where no name is, a link included, and follows none; so a
    // link planted at the name, even meanwhile, fails the call instead of being written
    // through. Whatever bears the name is removed first (unlink takes a link away, not what
    // it points to), but only when the creation finds it: a removal of a name that is not
    // there still locks its folder, which many files made at once in one folder would queue
    // on.
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0 && errno == EEXIST) {
        ::unlink(path.c_str());
        fd = ::open(path.c_str(), flags, 0666);
    }
    if (fd < 0) {
        const int code = errno;
        struct stat st {};
        // A folder in the way is told as a folder, as opening it for writing would.
        if (code == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return unexpected(error_from_code(EISDIR));
        return unexpected(error_from_code(code));
    }
    return fd;
}

void system_close_quietly(std::intptr_t handle) {
    ::close(static_cast<int>(handle));
}

Expected<void, Error> system_close(std::intptr_t handle) {
    // The descriptor is gone after close whatever it reports, EINTR included.
    if (::close(static_cast<int>(handle)) != 0 && errno != EINTR)
        return last_error();
    return {};
}

std::size_t system_file_length(std::intptr_t handle) {
    struct stat st {};
    return ::fstat(static_cast<int>(handle), &st) == 0 && st.st_size > 0
               ? static_cast<std::size_t>(st.st_size)
               : 0;
}

Expected<std::size_t, Error> system_read(std::intptr_t handle, std::span<char> buffer) {
    while (true) {
        const ssize_t got = ::read(static_cast<int>(handle), buffer.data(), buffer.size());
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            return last_error();
    }
}

Expected<void, Error> system_write_all(std::intptr_t handle, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(static_cast<int>(handle), bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return last_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return {};
}

void system_start_writeback(std::intptr_t handle) {
    // Zero bytes from offset 0: up to the end of the file.
    ::sync_file_range(static_cast<int>(handle), 0, 0, SYNC_FILE_RANGE_WRITE);
}

Expected<void, Error> system_flush(std::intptr_t handle) {
    if (::fdatasync(static_cast<int>(handle)) != 0)
        return last_error();
    return {};
}

Expected<void, Error> system_rename_replacing(const std::filesystem::path& from,
                                              const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return last_error();
    return {};
}

Expected<void, Error> system_remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0)
        return last_error();
    return {};
}

Expected<void, Error> system_create_folders(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error)
        return unexpected(error_from_code(error.value()));
    // create_directories reports nothing when the last part exists as a file.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return last_error();
    if (!S_ISDIR(st.st_mode))
        return unexpected(error_from_code(ENOTDIR));
    return {};
}

Expected<NativePath, Error> system_resolved_folder(const std::filesystem::path& folder) {
    const char* text = folder.empty() ? "." : folder.c_str();
    char* resolved = ::realpath(text, nullptr);
    if (resolved == nullptr)
        return last_error();
    NativePath out(resolved);
    ::free(resolved); // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
    struct stat st {};
    if (::stat(out.c_str(), &st) != 0)
        return last_error();
    if (!S_ISDIR(st.st_mode))
        return unexpected(error_from_code(ENOTDIR));
    return out;
}

bool system_path_within(const NativePath& resolved, const NativePath& root) {
    if (root == "/")
        return true;
    return resolved.size() >= root.size() && resolved.compare(0, root.size(), root) == 0 &&
           (resolved.size() == root.size() || resolved[root.size()] == '/');
}

int system_access_denied_code() {
    return EACCES;
}

Expected<void, Error> system_set_executable(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return last_error();
    // Whoever may read the file may run it, as chmod +x does under the usual umask.
    const mode_t mode = (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2);
    if (::chmod(path.c_str(), mode) != 0)
        return last_error();
    return {};
}

} // namespace platform::os::detail
