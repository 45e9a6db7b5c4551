#include "platform/os/folder_lock.h"

#include <utility>

namespace platform::os {

FolderLock::FolderLock(FolderLock&& other) noexcept
    : m_handle(std::exchange(other.m_handle, invalid)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        release();
        m_handle = std::exchange(other.m_handle, invalid);
    }
    return *this;
}

FolderLock::~FolderLock() {
    release();
}

} // namespace platform::os
