#include <gtest/gtest.h>

#include "platform/webshell/core/router.h"
#include "platform/webshell/facilities/facilities.h"
#include "support/recording_answer.h"

namespace webshell {
namespace {

using platform::json::Object;
using platform::json::Value;
using test_support::make_call;
using test_support::RecordingAnswer;

// The program's handler knows one command, "echo", and answers it at once.
bool program_handler(Call& call) {
    if (call.name() != "echo")
        return false;
    call.resolve("\"echoed\"");
    return true;
}

PermissionList main_only(std::initializer_list<const char*> names) {
    PermissionList list;
    for (const char* name : names) {
        Grant grant;
        grant.windows = {"main"};
        list[name] = {grant};
    }
    return list;
}

class RouterTest : public ::testing::Test {
protected:
    RouterTest()
        : permissions(main_only({"window:minimize", "window:close", "tray:new", "event:listen",
                                 "event:unlisten", "event:emit", "event:emit_to", "app:name",
                                 "app:version", "app:shell_version", "path:join", "path:basename",
                                 "resources:close", "window:never_built"})),
          router(permissions, &program_handler) {
        context.product_name = "Product";
        context.version = "1.2.3";
        context.identifier = "org.example.product";
        router.add("window:minimize", [](Call& call) { call.resolve_null(); });
        router.add("window:maximize", [](Call& call) { call.resolve_null(); });
        add_portable_facilities(router, {&context, &events,
                                         [this](std::string_view event, std::string_view payload,
                                                std::optional<std::string_view> target) {
                                             emitted.push_back(std::string(event) + " " +
                                                               std::string(payload) + " " +
                                                               std::string(target.value_or("*")));
                                         }});
    }

    std::string run(const std::string& name, Value args = Value(Object{}),
                    const std::string& window = "main", bool local = true) {
        auto answer = std::make_shared<RecordingAnswer>();
        {
            Call call = make_call(name, std::move(args), answer, window, window);
            router.deliver(call, {window, window, local, local ? "webshell://localhost/" : "x"});
        }
        const auto answers = answer->answers();
        return answers.size() == 1 ? answers[0] : "answered " + std::to_string(answers.size());
    }

    Context context;
    EventHub events;
    std::vector<std::string> emitted;
    PermissionList permissions;
    Router router;
};

TEST_F(RouterTest, Routing) {
    struct Row {
        const char* name;
        const char* window;
        bool local;
        std::string answer;
    };
    const Row rows[] = {
        {"echo", "main", true, "resolve \"echoed\""},
        // The program's commands are not looked up in the list, whatever the window.
        {"echo", "splash", true, "resolve \"echoed\""},
        {"echo", "main", false,
         "reject Command echo not allowed from a page the application did not serve"},
        {"Echo", "main", true, "reject Command Echo not found"},
        {"echo ", "main", true, "reject Command echo  not found"},
        {"window:minimize", "main", true, "resolve null"},
        {"window:minimize", "splash", true, "reject Command window:minimize not allowed by ACL"},
        {"window:minimize", "main", false, "reject Command window:minimize not allowed by ACL"},
        {"window:maximize", "main", true, "reject Command window:maximize not allowed by ACL"},
        {"nope:thing", "main", true, "reject Command nope:thing not allowed by ACL"},
        {"tray:new", "main", true, "reject Command tray:new not available: no tray facility"},
        {"window:never_built", "main", true, "reject Command window:never_built not found"},
        {"app:name", "main", true, "resolve \"Product\""},
        {"app:version", "main", true, "resolve \"1.2.3\""},
        {"app:shell_version", "main", true,
         "resolve \"" + std::string(webshell::shell_version) + "\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " from " + row.window);
        EXPECT_EQ(run(row.name, Value(Object{}), row.window, row.local), row.answer);
    }
}

TEST_F(RouterTest, EveryKeyedMessageWithAnIdIsAnsweredExactlyOnce) {
    const std::string key = "0123456789abcdef0123456789abcdef";
    const std::string nested_127 = std::string(127, '[') + std::string(127, ']');
    const std::string nested_128 = std::string(128, '[') + std::string(128, ']');
    struct Row {
        std::string message;
        const char* answer;
    };
    const Row rows[] = {
        {key + R"( 5 {"cmd":"echo"})", "resolve \"echoed\""},
        {key + R"( 5 {"cmd":""})", "reject Command  not found"},
        {key + R"( 5 {"cmd":"echo","args":)" + nested_127 + "}", "resolve \"echoed\""},
        {key + R"( 5 {"cmd":"echo","args":)" + nested_128 + "}",
         "reject recursion limit exceeded at line 1 column 149"},
        {key + R"( 5 {"cmd":"echo","args":{"text":"\udc00"}})",
         "reject lone trailing surrogate in hex escape at line 1 column 31"},
        {key + R"( 5 {"cmd":"ec\ud83d"})", "reject lone leading surrogate in hex escape at line "
                                           "1 column 11"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message.substr(0, 80));
        auto answer = std::make_shared<RecordingAnswer>();
        std::vector<std::uint64_t> ids;
        router.receive(row.message, key, {"main", "main", true, "webshell://localhost/"}, nullptr,
                       [&](std::uint64_t id) {
                           ids.push_back(id);
                           return answer;
                       });
        EXPECT_EQ(answer->answers(), std::vector<std::string>{row.answer});
        EXPECT_EQ(ids, std::vector<std::uint64_t>{5});
    }

    // Without the run's key, or without an id, nothing is answered or run.
    const std::vector<std::string> unanswered{R"(5 {"cmd":"echo"})",
                                              "ffffffffffffffffffffffffffffffff 5 {\"cmd\":\"\"}",
                                              key + R"( x {"cmd":"echo"})"};
    for (const std::string& message : unanswered) {
        SCOPED_TRACE(message);
        bool asked = false;
        router.receive(message, key, {"main", "main", true, "webshell://localhost/"}, nullptr,
                       [&](std::uint64_t) {
                           asked = true;
                           return std::make_shared<RecordingAnswer>();
                       });
        EXPECT_FALSE(asked);
    }
}

TEST_F(RouterTest, ListenersAreKeptPerWebViewUntilForgotten) {
    EXPECT_EQ(run("event:listen", Value(Object{{"event", Value("progress")},
                                               {"handler", Value(std::uint64_t{4})}})),
              "resolve 4");
    EXPECT_EQ(run("event:listen", Value(Object{{"event", Value("progress")}}), "splash"),
              "reject Command event:listen not allowed by ACL");
    EXPECT_EQ(run("event:listen", Value(Object{{"event", Value("bad name")},
                                               {"handler", Value(std::uint64_t{5})}})),
              "reject invalid event name `bad name`");
    EXPECT_EQ(run("event:listen", Value(Object{{"event", Value("progress")},
                                               {"handler", Value(std::int64_t{-1})}})),
              "reject invalid args `handler` for command `event:listen`: invalid type: integer "
              "`-1`, expected u64");
    ASSERT_EQ(events.targets("progress").size(), 1u);
    EXPECT_EQ(events.targets("progress")[0].webview, "main");
    EXPECT_EQ(events.targets("progress")[0].ids, std::vector<std::uint64_t>{4});
    EXPECT_TRUE(events.targets("other").empty());
    EXPECT_TRUE(events.targets("progress", "splash").empty());

    EXPECT_EQ(run("event:unlisten", Value(Object{{"event", Value("progress")},
                                                 {"eventId", Value(std::uint64_t{4})}})),
              "resolve null");
    EXPECT_TRUE(events.targets("progress").empty());

    events.listen("main", "progress", 9);
    events.forget("main");
    EXPECT_TRUE(events.targets("progress").empty());
}

TEST_F(RouterTest, EmitFromAPage) {
    EXPECT_EQ(run("event:emit", Value(Object{{"event", Value("hello")},
                                             {"payload", Value(Object{{"n", Value(1.5)}})}})),
              "resolve null");
    EXPECT_EQ(
        run("event:emit_to", Value(Object{{"event", Value("hello")}, {"target", Value("splash")}})),
        "resolve null");
    EXPECT_EQ(emitted, (std::vector<std::string>{"hello {\"n\":1.5} *", "hello null splash"}));
}

TEST_F(RouterTest, PathCommands) {
    EXPECT_EQ(run("path:join",
                  Value(Object{{"paths", Value(platform::json::Array{Value("a/b"), Value("../c"),
                                                                     Value("./d")})}})),
              "resolve \"a/c/d\"");
    EXPECT_EQ(run("path:basename", Value(Object{{"path", Value("/x/y.txt/")}})),
              "resolve \"y.txt\"");
    EXPECT_EQ(run("path:basename", Value(Object{})),
              "reject invalid args `path` for command `path:basename`: command path:basename "
              "missing required key path");
}

TEST(Paths, Texts) {
    EXPECT_EQ(normalize_path("/a/./b/../../../c//"), "/c");
    EXPECT_EQ(normalize_path("../a/.."), "..");
    EXPECT_EQ(normalize_path(""), ".");
    EXPECT_EQ(dirname_of("/a/b/"), "/a");
    EXPECT_EQ(dirname_of("/a"), "/");
    EXPECT_EQ(dirname_of("a"), ".");
    EXPECT_EQ(extname_of("/a/b.tar.gz"), ".gz");
    EXPECT_EQ(extname_of("/a/.hidden"), "");
}

} // namespace
} // namespace webshell
