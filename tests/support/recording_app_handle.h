// An AppHandle that records what program code asked of the application instead of doing
// it, for tests that cannot (or need not) run a window. Safe to call from any thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/webshell/core/app_handle.h"

namespace test_support {

struct EmittedEvent {
    std::string event;
    std::string payload;
    bool operator==(const EmittedEvent&) const = default;
};

struct EvaluatedScript {
    std::string label;
    std::string script;
    bool operator==(const EvaluatedScript&) const = default;
};

class RecordingAppHandle : public webshell::AppHandle {
public:
    // Windows that exist from the start, as "main" does in the running launcher.
    explicit RecordingAppHandle(std::vector<std::string> existing_windows = {"main"}) {
        for (auto& label : existing_windows)
            m_windows.insert(std::move(label));
    }

    // Knobs: make the next (and every later) call of a kind fail with `error`, or succeed
    // again with std::nullopt. A refused call is not recorded.
    void fail_emit(std::optional<std::string> error) { set(m_emit_error, std::move(error)); }
    void fail_create_window(std::optional<std::string> error) {
        set(m_create_error, std::move(error));
    }
    void fail_hide_window(std::optional<std::string> error) { set(m_hide_error, std::move(error)); }
    void fail_eval(std::optional<std::string> error) { set(m_eval_error, std::move(error)); }

    platform::Expected<void, std::string> emit(std::string_view event,
                                               std::string_view payload_json) override {
        std::lock_guard lock(m_mutex);
        // The shell refuses names outside its alphabet; so does this stand-in.
        if (event.empty() || !std::all_of(event.begin(), event.end(), is_event_name_char))
            return platform::unexpected(std::string("invalid event name"));
        if (m_emit_error)
            return platform::unexpected(*m_emit_error);
        m_emits.push_back({std::string(event), std::string(payload_json)});
        m_changed.notify_all();
        return {};
    }

    platform::Expected<void, std::string>
    create_window(const webshell::WindowSettings& settings) override {
        std::lock_guard lock(m_mutex);
        if (m_create_error)
            return platform::unexpected(*m_create_error);
        if (m_windows.contains(settings.label))
            return platform::unexpected("a window with label `" + settings.label +
                                        "` already exists");
        m_windows.insert(settings.label);
        m_created.push_back(settings);
        m_changed.notify_all();
        return {};
    }

    bool has_window(std::string_view label) override {
        std::lock_guard lock(m_mutex);
        return m_windows.contains(std::string(label));
    }

    platform::Expected<void, std::string> hide_window(std::string_view label) override {
        std::lock_guard lock(m_mutex);
        if (m_hide_error)
            return platform::unexpected(*m_hide_error);
        if (!m_windows.contains(std::string(label)))
            return platform::unexpected(std::string("window not found"));
        m_hidden.emplace_back(label);
        m_changed.notify_all();
        return {};
    }

    platform::Expected<void, std::string> eval(std::string_view label,
                                               std::string_view script) override {
        std::lock_guard lock(m_mutex);
        if (m_eval_error)
            return platform::unexpected(*m_eval_error);
        if (!m_windows.contains(std::string(label)))
            return platform::unexpected(std::string("window not found"));
        m_evals.push_back({std::string(label), std::string(script)});
        m_changed.notify_all();
        return {};
    }

    void exit(int code) override {
        std::lock_guard lock(m_mutex);
        m_exit_codes.push_back(code);
        m_changed.notify_all();
    }

    // Copies of what was recorded so far, in call order.
    std::vector<EmittedEvent> emits() const { return copy(m_emits); }
    std::vector<webshell::WindowSettings> created_windows() const { return copy(m_created); }
    std::vector<std::string> hidden_windows() const { return copy(m_hidden); }
    std::vector<EvaluatedScript> evals() const { return copy(m_evals); }
    std::vector<int> exit_codes() const { return copy(m_exit_codes); }

    // Waits until exit() has been called, up to `timeout`; the first exit code, if any.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, timeout, [&] { return !m_exit_codes.empty(); }))
            return std::nullopt;
        return m_exit_codes.front();
    }

    // Waits until at least `count` events have been emitted, up to `timeout`.
    bool wait_for_emits(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_emits.size() >= count; });
    }

private:
    static bool is_event_name_char(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '/' || c == ':' || c == '_';
    }

    void set(std::optional<std::string>& knob, std::optional<std::string> value) {
        std::lock_guard lock(m_mutex);
        knob = std::move(value);
    }

    template <class T>
    std::vector<T> copy(const std::vector<T>& recorded) const {
        std::lock_guard lock(m_mutex);
        return recorded;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<std::string, std::less<>> m_windows;
    std::optional<std::string> m_emit_error;
    std::optional<std::string> m_create_error;
    std::optional<std::string> m_hide_error;
    std::optional<std::string> m_eval_error;
    std::vector<EmittedEvent> m_emits;
    std::vector<webshell::WindowSettings> m_created;
    std::vector<std::string> m_hidden;
    std::vector<EvaluatedScript> m_evals;
    std::vector<int> m_exit_codes;
};

} // namespace test_support
