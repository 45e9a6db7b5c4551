// Files and folders: metadata, reads, writes, renames and removals. Every failure is an
// `Error` with the system's code and kind.
//
// Every call goes through a fault seam first (set_file_fault_hook), so that tests can make
// a chosen write, flush or rename fail with a chosen code and watch what the caller does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/expected.h"
#include "platform/os/error.h"

namespace platform::os {

struct FileInfo {
    std::uint64_t size = 0;
    // The last-write time in whole seconds since 1970-01-01 00:00:00 UTC (the fraction
    // dropped); none when the file was last written before that moment.
    std::optional<std::uint64_t> mtime;
    bool is_directory = false;
};

// The metadata of what `path` names, symbolic links followed.
Expected<FileInfo, Error> file_info(const std::filesystem::path& path);
// The same for a path in the system's native spelling, for callers that look at many
// files: a std::filesystem::path splits its text into parts when built, which costs more
// than the system call.
Expected<FileInfo, Error> file_info_native(const std::filesystem::path::string_type& path);

// file_info for many files in a few folders, as the verification of a game folder asks:
// the folder of the last file asked for stays open and the next file in it is looked up
// there by its name, which spares the system walking the whole path again for every file.
// Its answers are file_info's as long as no folder on the way is moved meanwhile.
class MetadataReader {
public:
    MetadataReader() = default;
    MetadataReader(const MetadataReader&) = delete;
    MetadataReader& operator=(const MetadataReader&) = delete;
    ~MetadataReader();

    // `path` in the system's native spelling.
    Expected<FileInfo, Error> info(const std::filesystem::path::string_type& path);

private:
    std::filesystem::path::string_type m_folder;
    std::intptr_t m_handle = -1;
};

// The whole content of a file.
Expected<std::string, Error> read_whole_file(const std::filesystem::path& path);

// An open file; closed when dropped (use close() to hear of a failure).
class File {
public:
    // For reading.
    static Expected<File, Error> open_read(const std::filesystem::path& path);
    // For writing: created when missing, emptied when present.
    static Expected<File, Error> create(const std::filesystem::path& path);
    // For writing, as a new file that nobody else has a name for: whatever bears the name is
    // removed first (a link itself, never what it points to), and the file is then made only
    // where nothing bears the name, so that a link planted there, even meanwhile, is never
    // followed: the call fails instead.
    static Expected<File, Error> create_new(const std::filesystem::path& path);

    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool is_open() const { return m_handle >= 0; }
    const std::filesystem::path& path() const { return m_path; }

    // Up to `buffer.size()` bytes; 0 at the end of the file.
    Expected<std::size_t, Error> read(std::span<char> buffer);
    // All of `bytes`, however many calls the system needs.
    Expected<void, Error> write_all(std::string_view bytes);
    // Starts writing what was written so far to the disk, without waiting for it, so that a
    // later flush() has little left to wait for. Best effort: a failure shows in flush().
    void start_writeback();
    // Waits until everything written has reached the disk.
    Expected<void, Error> flush();
    Expected<void, Error> close();

private:
    friend Expected<std::string, Error> read_whole_file(const std::filesystem::path& path);
    File(std::intptr_t handle, std::filesystem::path path)
        : m_handle(handle), m_path(std::move(path)) {}

    std::intptr_t m_handle = -1;
    std::filesystem::path m_path;
};

// Waits until everything written to each of `files` has reached the disk: flush() on each,
// one result per file, in order. Each file is flushed alone: a sync of the whole file system
// would cost fewer journal commits but would also wait for whatever other programs are
// writing, and hold the update's progress behind it.
std::vector<Expected<void, Error>> flush_together(std::span<File* const> files);

// Moves `from` to `to`, replacing a file of that name.
Expected<void, Error> rename_replacing(const std::filesystem::path& from,
                                       const std::filesystem::path& to);
// Removes a file (not a folder).
Expected<void, Error> remove_file(const std::filesystem::path& path);
// Creates `path` and every missing folder above it; an existing folder is fine.
Expected<void, Error> create_folders(const std::filesystem::path& path);
// A folder and everything under it, with every link followed: what a program may write to
// when it must write nowhere else.
class FolderBounds {
public:
    // `root` with its links followed (the empty path is the current folder); fails with the
    // system's error when it cannot be resolved (it is missing, for one).
    static Expected<FolderBounds, Error> of(const std::filesystem::path& root);

    // Whether `folder` is there already, when it lies within the bounds (links on its way
    // followed) or is their root. A folder that is not there yet is judged by the nearest
    // folder above it that is: the folders made under that one lie where it lies. Fails with
    // the system's "access denied" error when the folder lies elsewhere, and with the
    // system's error when it cannot be resolved.
    Expected<bool, Error> check(const std::filesystem::path& folder) const;

private:
    std::filesystem::path::string_type m_root;
};

// The system's own "access denied" error (EACCES, ERROR_ACCESS_DENIED).
Error access_denied_error();
// Lets the file be run as a program (Linux: an execute bit beside each read bit).
Expected<void, Error> set_executable(const std::filesystem::path& path);

// The fault seam. The hook sees each call with the path it concerns (for read, write,
// flush and close, the path the file was opened with) and returns 0 to let the call run or a
// system code to make it fail with that code instead. Tests only; one hook per process.
enum class FileCall {
    metadata,
    open,
    read,
    write,
    flush,
    close,
    rename, // the path is the destination
    remove,
    create_folders,
    set_executable,
    check_within, // the path is the folder judged
};
using FaultHook = std::function<int(FileCall, const std::filesystem::path&)>;
// An empty hook removes the seam's effect.
void set_file_fault_hook(FaultHook hook);

} // namespace platform::os
