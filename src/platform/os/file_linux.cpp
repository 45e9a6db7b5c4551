#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/file.h"
#include "platform/os/file_fault.h"

namespace platform::os {

namespace {

// Maps in the pages of a large fresh buffer with one call before it is filled. Touched one by
// one, each page costs a fault of its own, and under a hypervisor a fault costs several
// microseconds: for a hash cache of a few MiB that came to more than reading it. Best
// effort: a system without MADV_POPULATE_WRITE faults the pages in as before.
void map_in(char* data, std::size_t size) {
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

Unexpected<Error> last_error() {
    return unexpected(error_from_code(errno));
}

// The seam first: a code from the hook fails the call before the system sees it.
bool faulted(FileCall call, const std::filesystem::path& path, Error& error) {
    const int code = detail::injected_fault(call, path);
    if (code == 0)
        return false;
    error = error_from_code(code);
    return true;
}

} // namespace

Expected<FileInfo, Error> file_info(const std::filesystem::path& path) {
    return file_info_native(path.native());
}

namespace {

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

Expected<FileInfo, Error> file_info_native(const std::string& path) {
    Error injected;
    if (detail::fault_hook_armed() && faulted(FileCall::metadata, path, injected))
        return unexpected(std::move(injected));
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return last_error();
    return info_from(st);
}

MetadataReader::~MetadataReader() {
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
}

Expected<FileInfo, Error> MetadataReader::info(const std::string& path) {
    Error injected;
    if (detail::fault_hook_armed() && faulted(FileCall::metadata, path, injected))
        return unexpected(std::move(injected));
    const std::size_t slash = path.rfind('/');
    // A name with no folder before it, or a path that ends in a separator, is looked up
    // whole, as is any file whose folder cannot be opened: stat then gives the right error.
    if (slash != std::string::npos && slash != 0 && slash + 1 < path.size()) {
        const std::string_view folder(path.data(), slash);
        if (m_handle < 0 || folder != m_folder) {
            if (m_handle >= 0)
                ::close(static_cast<int>(m_handle));
            m_folder.assign(folder);
            // O_PATH follows links in the folder's path as stat would, and needs no right to
            // read the folder.
            m_handle = ::open(m_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (m_handle < 0)
                m_folder.clear();
        }
        if (m_handle >= 0) {
            struct stat st {};
            if (::fstatat(static_cast<int>(m_handle), path.c_str() + slash + 1, &st, 0) != 0)
                return last_error();
            return info_from(st);
        }
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return last_error();
    return info_from(st);
}

Expected<std::string, Error> read_whole_file(const std::filesystem::path& path) {
    auto file = File::open_read(path);
    if (!file)
        return unexpected(std::move(file.error()));
    // Sized once from the file's length, so that a large file is neither copied while the
    // buffer grows nor held twice; a file that grows meanwhile is still read to its end.
    struct stat st {};
    const std::size_t expected =
        ::fstat(static_cast<int>(file->m_handle), &st) == 0 && st.st_size > 0
            ? static_cast<std::size_t>(st.st_size)
            : 0;
    std::string content;
    content.reserve(expected + 1);
    map_in(content.data(), expected + 1);
    content.resize(expected + 1);
    std::size_t used = 0;
    while (true) {
        if (used == content.size())
            content.resize(content.size() * 2);
        auto got = file->read(std::span<char>(content.data() + used, content.size() - used));
        if (!got)
            return unexpected(std::move(got.error()));
        if (*got == 0)
            break;
        used += *got;
    }
    content.resize(used);
    return content;
}

Expected<File, Error> File::open_read(const std::filesystem::path& path) {
    Error injected;
    if (faulted(FileCall::open, path, injected))
        return unexpected(std::move(injected));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return last_error();
    // Hashing reads a file once from start to end.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return File(fd, path);
}

Expected<File, Error> File::create(const std::filesystem::path& path) {
    Error injected;
    if (faulted(FileCall::open, path, injected))
        return unexpected(std::move(injected));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return last_error();
    return File(fd, path);
}

File::File(File&& other) noexcept
    : m_handle(std::exchange(other.m_handle, -1)), m_path(std::move(other.m_path)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (m_handle >= 0)
            ::close(static_cast<int>(m_handle));
        m_handle = std::exchange(other.m_handle, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

File::~File() {
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
}

Expected<std::size_t, Error> File::read(std::span<char> buffer) {
    Error injected;
    if (faulted(FileCall::read, m_path, injected))
        return unexpected(std::move(injected));
    while (true) {
        const ssize_t got = ::read(static_cast<int>(m_handle), buffer.data(), buffer.size());
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            return last_error();
    }
}

Expected<void, Error> File::write_all(std::string_view bytes) {
    Error injected;
    if (faulted(FileCall::write, m_path, injected))
        return unexpected(std::move(injected));
    while (!bytes.empty()) {
        const ssize_t put = ::write(static_cast<int>(m_handle), bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return last_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return {};
}

void File::start_writeback() {
    // Zero bytes from offset 0: up to the end of the file.
    if (m_handle >= 0)
        ::sync_file_range(static_cast<int>(m_handle), 0, 0, SYNC_FILE_RANGE_WRITE);
}

Expected<void, Error> File::flush() {
    Error injected;
    if (faulted(FileCall::flush, m_path, injected))
        return unexpected(std::move(injected));
    if (::fdatasync(static_cast<int>(m_handle)) != 0)
        return last_error();
    return {};
}

Expected<void, Error> File::close() {
    if (m_handle < 0)
        return {};
    const int fd = static_cast<int>(std::exchange(m_handle, -1));
    Error injected;
    if (faulted(FileCall::close, m_path, injected)) {
        ::close(fd);
        return unexpected(std::move(injected));
    }
    // The descriptor is gone after close whatever it reports, EINTR included.
    if (::close(fd) != 0 && errno != EINTR)
        return last_error();
    return {};
}

Expected<void, Error> rename_replacing(const std::filesystem::path& from,
                                       const std::filesystem::path& to) {
    Error injected;
    if (faulted(FileCall::rename, to, injected))
        return unexpected(std::move(injected));
    if (::rename(from.c_str(), to.c_str()) != 0)
        return last_error();
    return {};
}

Expected<void, Error> remove_file(const std::filesystem::path& path) {
    Error injected;
    if (faulted(FileCall::remove, path, injected))
        return unexpected(std::move(injected));
    if (::unlink(path.c_str()) != 0)
        return last_error();
    return {};
}

Expected<void, Error> create_folders(const std::filesystem::path& path) {
    Error injected;
    if (faulted(FileCall::create_folders, path, injected))
        return unexpected(std::move(injected));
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

Expected<void, Error> set_executable(const std::filesystem::path& path) {
    Error injected;
    if (faulted(FileCall::set_executable, path, injected))
        return unexpected(std::move(injected));
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return last_error();
    // Whoever may read the file may run it, as chmod +x does under the usual umask.
    const mode_t mode = (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2);
    if (::chmod(path.c_str(), mode) != 0)
        return last_error();
    return {};
}

} // namespace platform::os
