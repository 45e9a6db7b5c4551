// The pool for blocking work: file reads, writes and renames, hashing, anything that must
// not hold up a thread that waits on the network. Threads are started when work comes and
// none is idle, and end after a while without work.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/base/expected.h"

namespace platform::os {

// What a caller reports when its work could not run on the pool, or ended abnormally.
inline constexpr std::string_view background_task_failed = "background task failed";

class BlockingPool {
public:
    explicit BlockingPool(std::size_t max_threads = 512,
                          std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;
    // Waits for the pool's threads to end; queued work still runs first.
    ~BlockingPool();

    // The process's pool; it lives until the process ends.
    static BlockingPool& shared();

    // Runs `task` on a pool thread. False when the pool can take no more: no thread is idle
    // and none can be started. A task must not throw; an exception ends it quietly.
    bool spawn(std::function<void()> task);

private:
    void work();

    std::size_t m_max_threads;
    std::chrono::milliseconds m_keep_alive;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_ended;
    std::deque<std::function<void()>> m_queue;
    std::size_t m_threads = 0;
    std::size_t m_idle = 0;
    bool m_stopping = false;
};

// Runs `work` on `pool` and waits for its value. Fails with background_task_failed when the
// pool cannot run it or it ends with an exception.
template <class F>
Expected<std::invoke_result_t<F&>, std::string> run_blocking(BlockingPool& pool, F work) {
    using T = std::invoke_result_t<F&>;
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> result = promise->get_future();
    const bool spawned = pool.spawn([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<T>) {
                work();
                promise->set_value();
            } else {
                promise->set_value(work());
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    if (!spawned)
        return unexpected(std::string(background_task_failed));
    try {
        if constexpr (std::is_void_v<T>) {
            result.get();
            return {};
        } else {
            return result.get();
        }
    } catch (...) {
        return unexpected(std::string(background_task_failed));
    }
}

} // namespace platform::os
