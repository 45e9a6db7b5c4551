// The shell's core over a recording backend: what it decides without a display.
#include <optional>

#include <gtest/gtest.h>

#include "platform/webshell/ipc.h"
#include "platform/webshell/shell.h"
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

} // namespace
} // namespace webshell
