#include "platform/webshell/core/call.h"

#include "platform/webshell/facilities/facility_args.h"

namespace webshell {

Call::Call(std::string name, std::variant<platform::json::Value, RawBytes> args,
           std::string window_label, std::string webview_label, std::shared_ptr<AppHandle> app,
           std::shared_ptr<AnswerChannel> answer)
    : m_name(std::move(name)), m_args(std::move(args)), m_window_label(std::move(window_label)),
      m_webview_label(std::move(webview_label)), m_app(std::move(app)), m_answer(std::move(answer)),
      m_answered(std::make_shared<std::atomic<bool>>(false)) {}

Call::Call(Call&&) noexcept = default;

Call& Call::operator=(Call&& other) noexcept {
    if (this != &other) {
        abandon();
        m_name = std::move(other.m_name);
        m_args = std::move(other.m_args);
        m_window_label = std::move(other.m_window_label);
        m_webview_label = std::move(other.m_webview_label);
        m_app = std::move(other.m_app);
        m_answer = std::move(other.m_answer);
        m_answered = std::move(other.m_answered);
    }
    return *this;
}

Call::~Call() {
    abandon();
}

void Call::abandon() {
    // A call dropped without an answer would leave the page's promise pending for ever;
    // settle it with a text that says what happened instead.
    if (m_answered && m_answer && !m_answered->exchange(true))
        m_answer->reject("Command " + m_name + " was dropped without an answer");
}

platform::Expected<std::string, std::string> Call::string_arg(std::string_view key) const {
    return webshell::string_arg(*this, key);
}

const platform::json::Value* Call::json_args() const {
    return std::get_if<platform::json::Value>(&m_args);
}

const Call::RawBytes* Call::raw_bytes() const {
    return std::get_if<RawBytes>(&m_args);
}

void Call::resolve(std::string json_value) {
    if (m_answered && m_answer && !m_answered->exchange(true))
        m_answer->resolve(std::move(json_value));
}

void Call::reject(std::string text) {
    if (m_answered && m_answer && !m_answered->exchange(true))
        m_answer->reject(std::move(text));
}

bool Call::answered() const {
    return m_answered && m_answered->load();
}

} // namespace webshell
