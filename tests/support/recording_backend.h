// A web-view backend that records what the shell's core asks of it instead of showing
// anything, for tests of the core without a display. Tasks posted to its "main loop" wait
// until run_posted(); every caller counts as the main thread.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/webshell/core/backend.h"

namespace test_support {

struct EvaluatedIn {
    std::string label;
    std::string script;
    bool operator==(const EvaluatedIn&) const = default;
};

class RecordingBackend : public webshell::Backend {
public:
    std::string post_function() const override { return "window.test_post"; }
    platform::Expected<void, std::string> start(webshell::BackendEvents& events,
                                                const webshell::BackendSetup& setup) override {
        m_events = &events;
        m_setup = setup;
        return {};
    }
    void run() override {}
    void quit() override { ++quits; }
    void post(std::function<void()> work) override { m_posted.push_back(std::move(work)); }
    bool is_main_thread() const override { return true; }

    // Runs the posted tasks, also those they post.
    void run_posted() {
        while (!m_posted.empty()) {
            auto work = std::move(m_posted.front());
            m_posted.erase(m_posted.begin());
            work();
        }
    }

    platform::Expected<void, std::string> create_window(const webshell::WindowSettings& settings,
                                                        std::string_view url) override {
        loads[settings.label].emplace_back(url);
        windows[settings.label] = settings;
        return {};
    }
    void load(std::string_view label, std::string_view url) override {
        loads[std::string(label)].emplace_back(url);
    }
    void evaluate(std::string_view label, std::string_view script) override {
        evaluated.push_back({std::string(label), std::string(script)});
    }
    void act(std::string_view label, webshell::WindowAction action) override {
        actions.emplace_back(std::string(label), action);
    }
    void set_title(std::string_view label, std::string_view title) override {
        windows[std::string(label)].title = title;
    }
    platform::Expected<void, std::string> start_dragging(std::string_view) override {
        return platform::unexpected(std::string("no left-button press to start dragging from"));
    }
    void edit(std::string_view, webshell::EditingCommand) override {}

    std::optional<webshell::WindowFacts> window_facts(std::string_view label) override {
        if (!windows.contains(std::string(label)))
            return std::nullopt;
        return facts;
    }
    std::optional<webshell::Monitor> window_monitor(std::string_view) override { return monitor; }
    std::optional<webshell::Monitor> primary_monitor() override { return monitor; }
    std::optional<webshell::Monitor> monitor_at(webshell::Point) override { return monitor; }
    std::vector<webshell::Monitor> monitors() override { return {monitor}; }
    webshell::Point cursor_position() override { return {}; }
    webshell::Theme theme() override { return webshell::Theme::light; }

    platform::Expected<webshell::Image, std::string>
    decode_image(std::span<const std::uint8_t>) override {
        return platform::unexpected(std::string("no decoder in tests"));
    }
    webshell::MenuHooks menu_hooks() override { return {}; }

    webshell::BackendEvents& events() { return *m_events; }
    const webshell::BackendSetup& setup() const { return m_setup; }

    // What the core asked for, in order; `facts` and `monitor` are what it is told.
    std::map<std::string, webshell::WindowSettings> windows;
    std::map<std::string, std::vector<std::string>> loads;
    std::vector<EvaluatedIn> evaluated;
    std::vector<std::pair<std::string, webshell::WindowAction>> actions;
    int quits = 0;
    webshell::WindowFacts facts;
    webshell::Monitor monitor;

private:
    webshell::BackendEvents* m_events = nullptr;
    webshell::BackendSetup m_setup;
    std::vector<std::function<void()>> m_posted;
};

} // namespace test_support
