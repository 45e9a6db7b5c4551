// An answer channel that records how a call was settled, and on which thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/webshell/call.h"

namespace murven::testing {

class RecordingAnswer : public webshell::AnswerChannel {
public:
    void resolve(std::string json_value) override { record("resolve " + json_value); }
    void reject(std::string text) override { record("reject " + text); }

    // The first answer, waiting up to `limit` for it.
    std::optional<std::string> wait(std::chrono::seconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, limit, [&] { return m_count > 0; });
        return m_first;
    }
    std::optional<std::string> first() const {
        std::lock_guard lock(m_mutex);
        return m_first;
    }
    int count() const {
        std::lock_guard lock(m_mutex);
        return m_count;
    }
    std::thread::id thread() const {
        std::lock_guard lock(m_mutex);
        return m_thread;
    }

private:
    void record(std::string answer) {
        std::lock_guard lock(m_mutex);
        if (m_count++ == 0) {
            m_first = std::move(answer);
            m_thread = std::this_thread::get_id();
        }
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<std::string> m_first;
    std::thread::id m_thread;
    int m_count = 0;
};

inline webshell::Call make_call(std::string name,
                                std::variant<platform::json::Value, webshell::Call::RawBytes> args,
                                std::shared_ptr<webshell::AnswerChannel> answer) {
    return webshell::Call(std::move(name), std::move(args), "main", "main", nullptr,
                          std::move(answer));
}

} // namespace murven::testing
