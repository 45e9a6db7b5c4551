// One page call of a program command, as the shell hands it to the command handler.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/expected.h"
#include "platform/json/value.h"
#include "platform/webshell/core/app_handle.h"

namespace webshell {

// Settles the page's promise. Exactly one of the two is called, once, from any thread.
class AnswerChannel {
public:
    virtual ~AnswerChannel() = default;
    virtual void resolve(std::string json_value) = 0;
    virtual void reject(std::string text) = 0;
};

class Call {
public:
    // What the page sent as arguments: a JSON object (the usual case) or raw bytes.
    struct RawBytes {
        std::vector<std::uint8_t> bytes;
    };

    Call(std::string name, std::variant<platform::json::Value, RawBytes> args,
         std::string window_label, std::string webview_label, std::shared_ptr<AppHandle> app,
         std::shared_ptr<AnswerChannel> answer);
    Call(Call&&) noexcept;
    Call& operator=(Call&&) noexcept;
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    ~Call();

    const std::string& name() const { return m_name; }
    const std::string& window_label() const { return m_window_label; }
    const std::string& webview_label() const { return m_webview_label; }
    const std::shared_ptr<AppHandle>& app() const { return m_app; }

    // The shell's argument reader for a string member `key` of the argument object, the one
    // the facilities use too (facilities/facility_args.h). Its failure is the whole
    // invalid-args text:
    //   "invalid args `<key>` for command `<name>`: <message>"
    // with <message> one of
    //   "command <name> missing required key <key>"
    //   "invalid type: <describe_for_mismatch(value)>, expected a string"
    //   "command <name> expected a value for key <key> but the IPC call used a bytes payload"
    platform::Expected<std::string, std::string> string_arg(std::string_view key) const;

    // The argument object (or other JSON value) the page sent, or nullptr for raw bytes.
    const platform::json::Value* json_args() const;
    // The bytes the page sent in place of an argument object, or nullptr.
    const RawBytes* raw_bytes() const;

    // Settle the call: the first of these wins and later ones do nothing. A call destroyed
    // without an answer is rejected with "Command <name> was dropped without an answer".
    void resolve(std::string json_value);
    void resolve_null() { resolve("null"); }
    void reject(std::string text);
    bool answered() const;

private:
    void abandon();

    std::string m_name;
    std::variant<platform::json::Value, RawBytes> m_args;
    std::string m_window_label;
    std::string m_webview_label;
    std::shared_ptr<AppHandle> m_app;
    std::shared_ptr<AnswerChannel> m_answer;
    std::shared_ptr<std::atomic<bool>> m_answered;
};

// The program's one command handler: a plain function that captures nothing. It returns
// true when it took the call (it then answers it, now or later, from any thread; it may
// move the call away) and false for a name it does not know; the shell then rejects the
// call with "Command <name> not found".
using CommandHandler = bool (*)(Call& call);

} // namespace webshell
