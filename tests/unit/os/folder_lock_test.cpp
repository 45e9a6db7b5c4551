// The folder lock between threads of one process (the tests of the update command hold it
// from two processes and kill a holder).
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/os/folder_lock.h"
#include "support/os/test_folder.h"

namespace platform::os {
namespace {

using namespace std::chrono_literals;

TEST(FolderLock, ASecondHolderInTheSameProcessWaitsForTheFirst) {
    test_support::os::TestFolder folder("murven-lock-test");
    auto first = FolderLock::acquire(folder.path());
    ASSERT_TRUE(first) << first.error().text;
    std::atomic<bool> second_held{false};
    std::thread second([&] {
        auto lock = FolderLock::acquire(folder.path());
        ASSERT_TRUE(lock) << lock.error().text;
        second_held = true;
    });
    // Not a measure of speed: the second must not hold the lock at any moment before the
    // first lets go, and a while is long enough to see it if it did.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(second_held.load());
    *first = FolderLock();
    second.join();
    EXPECT_TRUE(second_held.load());
    // Let go when dropped: taken again at once.
    EXPECT_TRUE(FolderLock::acquire(folder.path()));
}

TEST(FolderLock, AMissingFolderCannotBeLocked) {
    test_support::os::TestFolder folder("murven-lock-test");
    const auto lock = FolderLock::acquire(folder.path() / "missing");
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind, ErrorKind::not_found);
}

} // namespace
} // namespace platform::os
