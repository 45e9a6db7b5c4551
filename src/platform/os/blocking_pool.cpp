#include "platform/os/blocking_pool.h"

#include "platform/os/thread.h"

namespace platform::os {

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : m_max_threads(max_threads), m_keep_alive(keep_alive) {}

BlockingPool::~BlockingPool() {
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_wake.notify_all();
    m_ended.wait(lock, [&] { return m_threads == 0; });
}

BlockingPool& BlockingPool::shared() {
    // Never destroyed: threads of a detached command may still use it while the process
    // ends.
    static BlockingPool* const pool = new BlockingPool();
    return *pool;
}

bool BlockingPool::spawn(std::function<void()> task) {
    std::unique_lock lock(m_mutex);
    if (m_stopping)
        return false;
    if (m_idle > m_queue.size()) {
        m_queue.push_back(std::move(task));
        m_wake.notify_one();
        return true;
    }
    if (m_threads >= m_max_threads)
        return false;
    m_queue.push_back(std::move(task));
    if (!start_detached_thread([this] { work(); })) {
        m_queue.pop_back();
        // An idle thread that is about to take other work cannot be counted on; without a
        // new thread the task cannot run.
        return false;
    }
    ++m_threads;
    return true;
}

void BlockingPool::work() {
    std::unique_lock lock(m_mutex);
    while (true) {
        if (m_queue.empty()) {
            if (m_stopping)
                break;
            ++m_idle;
            const bool woken =
                m_wake.wait_for(lock, m_keep_alive, [&] { return !m_queue.empty() || m_stopping; });
            --m_idle;
            if (!woken)
                break;
            continue;
        }
        std::function<void()> task = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A task that throws has failed alone; the thread serves the next one.
        }
        task = nullptr;
        lock.lock();
    }
    --m_threads;
    m_ended.notify_all();
}

} // namespace platform::os
