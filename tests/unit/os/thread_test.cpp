// Threads of the program's own: they run their work, with the stack the program sizes its
// work for, whatever the system's default.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

#include <gtest/gtest.h>

#include "platform/os/thread.h"

namespace {

using platform::os::run_on_new_thread;
using platform::os::start_detached_thread;

// Uses about `bytes` of stack, a page at a time, so that a stack too small for it faults;
// gives the number of pages it touched.
std::size_t use_stack(std::size_t bytes) {
    volatile char page[4096];
    page[0] = 1;
    if (bytes <= sizeof page)
        return static_cast<std::size_t>(page[0]);
    return use_stack(bytes - sizeof page) + static_cast<std::size_t>(page[0]);
}

TEST(Thread, RunsItsWorkToTheEndBeforeTheCallerGoesOn) {
    int ran = 0;
    ASSERT_TRUE(run_on_new_thread([&] { ran += 1; }));
    EXPECT_EQ(ran, 1);
}

TEST(Thread, HasEightMebibytesOfStack) {
    // 6 MiB: more than Windows gives a thread by default (1 MiB), well within 8 MiB.
    std::size_t used = 0;
    ASSERT_TRUE(run_on_new_thread([&] { used = use_stack(std::size_t{6} << 20); }));
    EXPECT_EQ(used, (std::size_t{6} << 20) / 4096);
}

TEST(Thread, ADetachedThreadRunsOnItsOwn) {
    std::atomic<bool> ran{false};
    ASSERT_TRUE(start_detached_thread([&] { ran = true; }));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ran && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(ran);
}

} // namespace
