#include "platform/os/file.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "platform/os/file_system.h"

namespace platform::os {

namespace {

std::atomic<bool> g_armed{false};
std::mutex g_hook_mutex;
std::shared_ptr<const FaultHook> g_hook;

// 0, or the system code that the call must fail with.
int injected_fault(FileCall call, const std::filesystem::path& path) {
    std::shared_ptr<const FaultHook> hook;
    {
        const std::lock_guard lock(g_hook_mutex);
        hook = g_hook;
    }
    return hook ? (*hook)(call, path) : 0;
}

// The seam first: a code from the hook fails the call before the system sees it. The common
// case, no hook, costs one load, and a call given a native string builds the path for the
// hook only when there is one.
template <class PathText>
std::optional<Error> fault(FileCall call, const PathText& path) {
    if (!g_armed.load(std::memory_order_relaxed))
        return std::nullopt;
    const int code = injected_fault(call, path);
    if (code == 0)
        return std::nullopt;
    return error_from_code(code);
}

} // namespace

void set_file_fault_hook(FaultHook hook) {
    const std::lock_guard lock(g_hook_mutex);
    g_hook = hook ? std::make_shared<const FaultHook>(std::move(hook)) : nullptr;
    g_armed.store(g_hook != nullptr);
}

Expected<FileInfo, Error> file_info(const std::filesystem::path& path) {
    return file_info_native(path.native());
}

Expected<FileInfo, Error> file_info_native(const std::filesystem::path::string_type& path) {
    if (auto injected = fault(FileCall::metadata, path))
        return unexpected(std::move(*injected));
    return detail::system_file_info(path);
}

MetadataReader::~MetadataReader() {
    if (m_handle >= 0)
        detail::system_close_quietly(m_handle);
}

Expected<FileInfo, Error> MetadataReader::info(const std::filesystem::path::string_type& path) {
    if (auto injected = fault(FileCall::metadata, path))
        return unexpected(std::move(*injected));
    return detail::system_info_in_folder(m_folder, m_handle, path);
}

Expected<std::string, Error> read_whole_file(const std::filesystem::path& path) {
    auto file = File::open_read(path);
    if (!file)
        return unexpected(std::move(file.error()));
    // Sized once from the file's length, so that a large file is neither copied while the
    // buffer grows nor held twice; a file that grows meanwhile is still read to its end.
    const std::size_t expected = detail::system_file_length(file->m_handle);
    std::string content;
    content.reserve(expected + 1);
    detail::prepare_buffer(content.data(), expected + 1);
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

namespace {

// The seam, then the system's way of opening (`open`).
Expected<std::intptr_t, Error>
open_handle(const std::filesystem::path& path,
            Expected<std::intptr_t, Error> (*open)(const std::filesystem::path&)) {
    if (auto injected = fault(FileCall::open, path))
        return unexpected(std::move(*injected));
    return open(path);
}

} // namespace

Expected<File, Error> File::open_read(const std::filesystem::path& path) {
    auto handle = open_handle(path, detail::system_open_read);
    if (!handle)
        return unexpected(std::move(handle.error()));
    return File(*handle, path);
}

Expected<File, Error> File::create(const std::filesystem::path& path) {
    auto handle = open_handle(path, detail::system_create);
    if (!handle)
        return unexpected(std::move(handle.error()));
    return File(*handle, path);
}

Expected<File, Error> File::create_new(const std::filesystem::path& path) {
    auto handle = open_handle(path, detail::system_create_new);
    if (!handle)
        return unexpected(std::move(handle.error()));
    return File(*handle, path);
}

File::File(File&& other) noexcept
    : m_handle(std::exchange(other.m_handle, -1)), m_path(std::move(other.m_path)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (m_handle >= 0)
            detail::system_close_quietly(m_handle);
        m_handle = std::exchange(other.m_handle, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

File::~File() {
    if (m_handle >= 0)
        detail::system_close_quietly(m_handle);
}

Expected<std::size_t, Error> File::read(std::span<char> buffer) {
    if (auto injected = fault(FileCall::read, m_path))
        return unexpected(std::move(*injected));
    return detail::system_read(m_handle, buffer);
}

Expected<void, Error> File::write_all(std::string_view bytes) {
    if (auto injected = fault(FileCall::write, m_path))
        return unexpected(std::move(*injected));
    return detail::system_write_all(m_handle, bytes);
}

void File::start_writeback() {
    if (m_handle >= 0)
        detail::system_start_writeback(m_handle);
}

Expected<void, Error> File::flush() {
    if (auto injected = fault(FileCall::flush, m_path))
        return unexpected(std::move(*injected));
    return detail::system_flush(m_handle);
}

std::vector<Expected<void, Error>> flush_together(std::span<File* const> files) {
    std::vector<Expected<void, Error>> results;
    results.reserve(files.size());
    for (File* file : files)
        results.push_back(file->flush());
    return results;
}

Expected<void, Error> File::close() {
    if (m_handle < 0)
        return {};
    const std::intptr_t handle = std::exchange(m_handle, -1);
    if (auto injected = fault(FileCall::close, m_path)) {
        detail::system_close_quietly(handle);
        return unexpected(std::move(*injected));
    }
    return detail::system_close(handle);
}

Expected<void, Error> rename_replacing(const std::filesystem::path& from,
                                       const std::filesystem::path& to) {
    if (auto injected = fault(FileCall::rename, to))
        return unexpected(std::move(*injected));
    return detail::system_rename_replacing(from, to);
}

Expected<void, Error> remove_file(const std::filesystem::path& path) {
    if (auto injected = fault(FileCall::remove, path))
        return unexpected(std::move(*injected));
    return detail::system_remove_file(path);
}

Expected<void, Error> create_folders(const std::filesystem::path& path) {
    if (auto injected = fault(FileCall::create_folders, path))
        return unexpected(std::move(*injected));
    return detail::system_create_folders(path);
}

Error access_denied_error() {
    return error_from_code(detail::system_access_denied_code());
}

Expected<FolderBounds, Error> FolderBounds::of(const std::filesystem::path& root) {
    auto resolved = detail::system_resolved_folder(root);
    if (!resolved)
        return unexpected(std::move(resolved.error()));
    FolderBounds bounds;
    bounds.m_root = std::move(*resolved);
    return bounds;
}

Expected<bool, Error> FolderBounds::check(const std::filesystem::path& folder) const {
    if (auto injected = fault(FileCall::check_within, folder))
        return unexpected(std::move(*injected));
    std::filesystem::path existing = folder;
    while (true) {
        auto resolved = detail::system_resolved_folder(existing);
        if (resolved) {
            if (!detail::system_path_within(*resolved, m_root))
                return unexpected(access_denied_error());
            return existing == folder;
        }
        if (resolved.error().kind != ErrorKind::not_found)
            return unexpected(std::move(resolved.error()));
        std::filesystem::path parent = existing.parent_path();
        // "data" lies in the current folder, which is there.
        if (parent.empty() && existing.is_relative() && existing != ".")
            parent = ".";
        if (parent.empty() || parent == existing)
            return unexpected(std::move(resolved.error()));
        existing = std::move(parent);
    }
}

Expected<void, Error> set_executable(const std::filesystem::path& path) {
    if (auto injected = fault(FileCall::set_executable, path))
        return unexpected(std::move(*injected));
    return detail::system_set_executable(path);
}

} // namespace platform::os
