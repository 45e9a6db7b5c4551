// A lock on a folder for the length of a piece of work that must not overlap with the same
// work on the same folder, whether it runs in another thread of this process or in another
// process. The system gives the lock up when the process ends, however it ends, so a
// killed holder never leaves it taken.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/base/expected.h"
#include "platform/os/error.h"

namespace platform::os {

class FolderLock {
public:
    // Waits as long as anybody else holds the lock on `folder` (the empty path is the
    // current folder), then holds it. Fails when the folder cannot be locked at all (it is
    // missing, or the system refuses).
    //   Linux: flock on the folder itself, opened anew by each holder, so that two holders
    //   in one process exclude each other as two processes do; nothing is written.
    //   Windows: a hidden file in the folder, open with no sharing and deleted when closed.
    static Expected<FolderLock, Error> acquire(const std::filesystem::path& folder);

    FolderLock() = default;
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    // Gives the lock up.
    ~FolderLock();

    bool held() const { return m_handle != invalid; }

private:
    static constexpr std::intptr_t invalid = -1;
    explicit FolderLock(std::intptr_t handle) : m_handle(handle) {}
    void release();

    std::intptr_t m_handle = invalid;
};

} // namespace platform::os
