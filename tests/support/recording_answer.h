// An answer channel that records how a call was settled ("resolve <json>" or
// "reject <text>"), every time and on which thread, for tests of page calls. Safe to settle
// from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "platform/webshell/core/call.h"

namespace test_support {

class RecordingAnswer : public webshell::AnswerChannel {
public:
    void resolve(std::string json_value) override { record("resolve " + json_value); }
    void reject(std::string text) override { record("reject " + text); }

    // Every answer so far, in order (a call settles once: more than one is a fault).
    std::vector<std::string> answers() const {
        std::lock_guard lock(m_mutex);
        return m_answers;
    }
    std::optional<std::string> first() const {
        std::lock_guard lock(m_mutex);
        if (m_answers.empty())
            return std::nullopt;
        return m_answers.front();
    }
    int count() const {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_answers.size());
    }
    // The thread of the first answer.
    std::thread::id thread() const {
        std::lock_guard lock(m_mutex);
        return m_thread;
    }
    // The first answer, waiting up to `limit` for it.
    std::optional<std::string> wait(std::chrono::seconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, limit, [&] { return !m_answers.empty(); });
        if (m_answers.empty())
            return std::nullopt;
        return m_answers.front();
    }

private:
    void record(std::string answer) {
        std::lock_guard lock(m_mutex);
        if (m_answers.empty())
            m_thread = std::this_thread::get_id();
        m_answers.push_back(std::move(answer));
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_answers;
    std::thread::id m_thread;
};

// A call from web view `webview` of window `window`, settled through `answer`.
inline webshell::Call make_call(std::string name,
                                std::variant<platform::json::Value, webshell::Call::RawBytes> args,
                                std::shared_ptr<webshell::AnswerChannel> answer,
                                std::string window = "main", std::string webview = "main") {
    return webshell::Call(std::move(name), std::move(args), std::move(window), std::move(webview),
                          nullptr, std::move(answer));
}

} // namespace test_support
