// The shell's core over a recording backend: what it decides without a display.
#include <optional>

#include <gtest/gtest.h>

#include "platform/webshell/core/ipc.h"
#include "platform/webshell/core/shell.h"
#include "platform/webshell/facilities/catalogue.h"
#include "support/recording_answer.h"
#include "support/recording_backend.h"

namespace webshell {
namespace {

constexpr char key[] = "0123456789abcdef0123456789abcdef";
constexpr char index_url[] = "webshell://localhost/index.html";

// The program's command handler keeps the one call it takes, to answer it later.
std::optional<Call> g_kept;
bool keep_call(Call& call) {
    g_kept.emplace(std::move(call));
    return true;
}

class ShellCore : public ::testing::Test {
protected:
    ShellCore() {
        g_kept.reset();
        auto owned = std::make_unique<test_support::RecordingBackend>();
        backend = owned.get();
        Context context;
        context.identifier = "org.example.test";
        // Every facility command, for pages the shell served in window "main".
        for (const Facility& facility : catalogue()) {
            for (const FacilityCommand& command : facility.commands) {
                Grant grant;
                grant.windows = {"main"};
                context.permissions[std::string(facility.name) + ":" + std::string(command.name)] =
                    {grant};
            }
        }
        shell = std::make_shared<Shell>(std::move(context), &keep_call, key, std::move(owned));
        EXPECT_TRUE(shell->prepare());
    }
    ~ShellCore() override { g_kept.reset(); }

    void open(const std::string& label) {
        WindowSettings settings;
        settings.label = label;
        ASSERT_TRUE(shell->create_window_here(settings));
        shell->page_committed(label, index_url);
    }

    // What window "main" answers to facility call `name` with `args`.
    std::string ask(const std::string& name,
                    platform::json::Value args = platform::json::Object{}) {
        auto answer = std::make_shared<test_support::RecordingAnswer>();
        {
            Call call = test_support::make_call(name, std::move(args), answer);
            shell->router().deliver(call, {"main", "main", true, index_url});
        }
        return answer->first().value_or("unanswered");
    }

    std::shared_ptr<Shell> shell;
    test_support::RecordingBackend* backend = nullptr;
};

TEST_F(ShellCore, AnAnswerReachesOnlyThePageThatAsked) {
    struct Row {
        const char* name;
        bool page_replaced;
    };
    for (const Row row : {Row{"same page", false}, Row{"page replaced", true}}) {
        SCOPED_TRACE(row.name);
        open(row.name);
        shell->page_message(row.name, std::string(key) + " 7 {\"cmd\":\"later\"}");
        ASSERT_TRUE(g_kept);
        if (row.page_replaced)
            shell->page_committed(row.name, index_url);
        backend->evaluated.clear();
        g_kept->resolve("42");
        backend->run_posted();
        if (row.page_replaced)
            EXPECT_TRUE(backend->evaluated.empty());
        else
            EXPECT_EQ(backend->evaluated, (std::vector<test_support::EvaluatedIn>{
                                              {row.name, resolve_script(7, "42")}}));
        g_kept.reset();
    }
}

TEST_F(ShellCore, AMessageWithoutTheRunsKeyIsDroppedUnanswered) {
    open("main");
    shell->page_message("main", "ffffffffffffffffffffffffffffffff 1 {\"cmd\":\"later\"}");
    backend->run_posted();
    EXPECT_FALSE(g_kept);
    EXPECT_TRUE(backend->evaluated.empty());
}

TEST_F(ShellCore, TheInjectedScriptPostsThroughTheBackendsFunction) {
    EXPECT_NE(backend->setup().script.find("(window.test_post)"), std::string::npos);
    EXPECT_NE(backend->setup().script.find(std::string("\"") + key + "\""), std::string::npos);
}

TEST_F(ShellCore, QuitsWhenTheLastWindowIsGone) {
    open("main");
    open("splash");
    shell->window_destroyed("splash");
    EXPECT_EQ(backend->quits, 0);
    EXPECT_TRUE(shell->has_window("main"));
    EXPECT_FALSE(shell->has_window("splash"));
    shell->window_destroyed("main");
    EXPECT_EQ(backend->quits, 1);
}

TEST_F(ShellCore, ACrashedPageLoadsAgainAtItsAddress) {
    open("main");
    shell->page_committed("main", "webshell://localhost/splash.html?x=1");
    shell->page_process_ended("main");
    EXPECT_EQ(backend->loads["main"],
              (std::vector<std::string>{index_url, "webshell://localhost/splash.html?x=1"}));
}

TEST_F(ShellCore, WindowsAreCheckedBeforeTheBackendBuildsThem) {
    open("main");
    WindowSettings taken;
    EXPECT_FALSE(shell->create_window_here(taken));
    WindowSettings huge;
    huge.label = "huge";
    huge.width = 1e7;
    EXPECT_FALSE(shell->create_window_here(huge));
    EXPECT_EQ(backend->windows.size(), 1U);
}

TEST_F(ShellCore, WindowQueriesAnswerTheBackendsTypedValuesAsJson) {
    open("main");
    backend->facts.scale_factor = 2;
    backend->facts.inner_size = {1600, 1200};
    backend->facts.outer_position = {-20, 40};
    backend->facts.maximized = true;
    backend->facts.title = "T \"1\"";
    backend->monitor.name = "DP-1";
    backend->monitor.size = {3840, 2160};
    backend->monitor.work_area_position = {0, 64};
    backend->monitor.scale_factor = 2;
    const char* const monitor =
        R"({"name":"DP-1","position":{"x":0,"y":0},"size":{"width":3840,"height":2160},)"
        R"("workArea":{"position":{"x":0,"y":64},"size":{"width":0,"height":0}},"scaleFactor":2.0})";
    struct Row {
        const char* command;
        std::string answer;
    };
    const Row rows[] = {
        {"window:scale_factor", "resolve 2.0"},
        {"window:inner_size", R"(resolve {"width":1600,"height":1200})"},
        {"window:outer_position", R"(resolve {"x":-20,"y":40})"},
        {"window:is_maximized", "resolve true"},
        {"window:is_minimized", "resolve false"},
        {"window:is_closable", "resolve true"},
        {"window:title", R"(resolve "T \"1\"")"},
        {"window:current_monitor", std::string("resolve ") + monitor},
        {"window:available_monitors", std::string("resolve [") + monitor + "]"},
        {"window:list_windows", R"(resolve ["main"])"},
        {"webview:webview_size", R"(resolve {"width":1600,"height":1200})"},
        {"window:activity_name", "reject activity_name is not available on this platform"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        EXPECT_EQ(ask(row.command), row.answer);
    }
    EXPECT_EQ(ask("window:minimize", platform::json::Object{{"label", "nowhere"}}),
              "reject window not found: nowhere");
}

TEST_F(ShellCore, TheMaximizeToggleActsOnlyOnWindowsThatMayGrow) {
    open("main");
    WindowSettings fixed;
    fixed.label = "fixed";
    fixed.resizable = false;
    ASSERT_TRUE(shell->create_window_here(fixed));
    backend->facts.maximized = true;
    EXPECT_EQ(ask("window:internal_toggle_maximize"), "resolve null");
    EXPECT_EQ(ask("window:internal_toggle_maximize", platform::json::Object{{"label", "fixed"}}),
              "resolve null");
    EXPECT_EQ(backend->actions, (std::vector<std::pair<std::string, WindowAction>>{
                                    {"main", WindowAction::unmaximize}}));
}

} // namespace
} // namespace webshell
