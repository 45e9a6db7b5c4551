// The system's side of the file calls, one twin per OS (file_linux.cpp, file_windows.cpp).
// file.cpp holds what every system shares: the fault seam before each call, the owner of an
// open file and the reading of a whole file. Internal to platform/os.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "platform/base/expected.h"
#include "platform/os/error.h"
#include "platform/os/file.h"

namespace platform::os::detail {

using NativePath = std::filesystem::path::string_type;

Expected<FileInfo, Error> system_file_info(const NativePath& path);
// MetadataReader::info: `folder` and `handle` are the reader's open folder, kept between
// calls (Windows keeps none).
Expected<FileInfo, Error> system_info_in_folder(NativePath& folder, std::intptr_t& handle,
                                                const NativePath& path);

// An open file's handle.
Expected<std::intptr_t, Error> system_open_read(const std::filesystem::path& path);
Expected<std::intptr_t, Error> system_create(const std::filesystem::path& path);
Expected<std::intptr_t, Error> system_create_new(const std::filesystem::path& path);
// Closes without a word: the owner is dropped, or a failure is already reported.
void system_close_quietly(std::intptr_t handle);
Expected<void, Error> system_close(std::intptr_t handle);
// The length of the open file, or 0 when the system does not say.
std::size_t system_file_length(std::intptr_t handle);
// Readies a large fresh buffer of `size` bytes at `data` before it is filled (best effort).
void prepare_buffer(char* data, std::size_t size);
Expected<std::size_t, Error> system_read(std::intptr_t handle, std::span<char> buffer);
Expected<void, Error> system_write_all(std::intptr_t handle, std::string_view bytes);
void system_start_writeback(std::intptr_t handle);
Expected<void, Error> system_flush(std::intptr_t handle);

Expected<void, Error> system_rename_replacing(const std::filesystem::path& from,
                                              const std::filesystem::path& to);
Expected<void, Error> system_remove_file(const std::filesystem::path& path);
Expected<void, Error> system_create_folders(const std::filesystem::path& path);
Expected<void, Error> system_set_executable(const std::filesystem::path& path);
// The folder with every link resolved, in a spelling that compares by prefix.
Expected<NativePath, Error> system_resolved_folder(const std::filesystem::path& folder);
// Whether `resolved` is `root` or lies under it; both as system_resolved_folder gives them.
bool system_path_within(const NativePath& resolved, const NativePath& root);
int system_access_denied_code();

} // namespace platform::os::detail
