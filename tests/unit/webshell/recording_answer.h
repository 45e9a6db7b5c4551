// An answer channel that records how a call was settled.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/webshell/call.h"

namespace webshell::testing {

class RecordingAnswer : public AnswerChannel {
public:
    void resolve(std::string json_value) override {
        std::lock_guard lock(m_mutex);
        m_answers.push_back("resolve " + json_value);
    }
    void reject(std::string text) override {
        std::lock_guard lock(m_mutex);
        m_answers.push_back("reject " + text);
    }
    std::vector<std::string> answers() const {
        std::lock_guard lock(m_mutex);
        return m_answers;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_answers;
};

inline Call make_call(std::string name, std::variant<platform::json::Value, Call::RawBytes> args,
                      std::shared_ptr<AnswerChannel> answer, std::string window = "main",
                      std::string webview = "main") {
    return Call(std::move(name), std::move(args), std::move(window), std::move(webview), nullptr,
                std::move(answer));
}

} // namespace webshell::testing
