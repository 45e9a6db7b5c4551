// The events of a windowless run, printed one per line, for the update runners.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/webshell/core/app_handle.h"

namespace update_runner {

// Prints every event as one line, at once, so that a parent sees how far the run came even
// when it kills it.
class PrintingApp : public webshell::AppHandle {
public:
    platform::Expected<void, std::string> emit(std::string_view event,
                                               std::string_view payload_json) override {
        const std::lock_guard lock(m_mutex);
        std::printf("%.*s %.*s\n", static_cast<int>(event.size()), event.data(),
                    static_cast<int>(payload_json.size()), payload_json.data());
        std::fflush(stdout);
        return {};
    }
    platform::Expected<void, std::string> create_window(const webshell::WindowSettings&) override {
        return platform::unexpected(std::string("no windows here"));
    }
    bool has_window(std::string_view) override { return false; }
    platform::Expected<void, std::string> hide_window(std::string_view) override {
        return platform::unexpected(std::string("no windows here"));
    }
    platform::Expected<void, std::string> eval(std::string_view, std::string_view) override {
        return platform::unexpected(std::string("no windows here"));
    }
    void exit(int code) override { std::exit(code); }

private:
    std::mutex m_mutex;
};

} // namespace update_runner
