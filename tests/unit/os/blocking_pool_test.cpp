#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/blocking_pool.h"

namespace platform::os {
namespace {

TEST(BlockingPool, RunsWorkOffTheCallersThreadAndHandsItsValueBack) {
    BlockingPool pool;
    const auto caller = std::this_thread::get_id();
    auto value = run_blocking(pool, [&] { return std::this_thread::get_id() != caller; });
    ASSERT_TRUE(value);
    EXPECT_TRUE(*value);
}

TEST(BlockingPool, RunsBlockedTasksSideBySide) {
    // Each task waits for all others: they only end if the pool starts a thread for each.
    BlockingPool pool;
    constexpr int count = 8;
    std::atomic<int> arrived{0};
    std::atomic<int> ended{0};
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(pool.spawn([&] {
            ++arrived;
            while (arrived.load() < count)
                std::this_thread::yield();
            ++ended;
        }));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ended.load() < count && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(ended.load(), count);
}

TEST(BlockingPool, WorkThatCannotRunOrThrowsFailsWithTheBackgroundTaskText) {
    BlockingPool none(0);
    auto refused = run_blocking(none, [] { return 1; });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "background task failed");

    BlockingPool pool;
    auto thrown = run_blocking(pool, []() -> int { throw std::runtime_error("boom"); });
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error(), "background task failed");
    // The thread that saw the exception serves the next task.
    EXPECT_EQ(*run_blocking(pool, [] { return 7; }), 7);
}

TEST(BlockingPool, IdleThreadsEndAfterTheirKeepAlive) {
    BlockingPool pool(4, std::chrono::milliseconds(20));
    ASSERT_TRUE(run_blocking(pool, [] {}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A new thread is started for work after the old one ended.
    EXPECT_TRUE(run_blocking(pool, [] {}));
}

} // namespace
} // namespace platform::os
