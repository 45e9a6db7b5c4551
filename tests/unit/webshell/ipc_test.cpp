#include <set>

#include <gtest/gtest.h>

#include "platform/webshell/core/ipc.h"
#include "platform/webshell/core/script_api.h"
#include "platform/webshell/core/spellings.h"

namespace webshell {
namespace {

constexpr std::string_view key = "0123456789abcdef0123456789abcdef";

TEST(Ipc, KeysAreFreshHexOf128Bits) {
    std::set<std::string> seen;
    for (int i = 0; i < 16; ++i) {
        const std::string made = make_ipc_key();
        EXPECT_EQ(made.size(), 32u);
        EXPECT_EQ(made.find_first_not_of("0123456789abcdef"), std::string::npos);
        seen.insert(made);
    }
    EXPECT_EQ(seen.size(), 16u);
}

std::string keyed(std::string_view id, std::string_view body) {
    return std::string(key) + " " + std::string(id) + " " + std::string(body);
}

TEST(Ipc, ReadsWellFormedMessages) {
    const auto args = read_ipc_message(keyed("7", R"({"cmd":"open_url","args":{"url":"x"}})"), key);
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(args->id, 7u);
    EXPECT_EQ(args->command, "open_url");
    const auto* value = std::get_if<platform::json::Value>(&args->args);
    ASSERT_NE(value, nullptr);
    ASSERT_NE(value->find("url"), nullptr);

    const auto no_args = read_ipc_message(keyed("18446744073709551615", R"({"cmd":"play"})"), key);
    ASSERT_TRUE(no_args.has_value());
    EXPECT_EQ(no_args->id, 18446744073709551615u);
    EXPECT_TRUE(std::get<platform::json::Value>(no_args->args).is_object());

    const auto bytes = read_ipc_message(keyed("2", R"({"cmd":"x","bytes":[0,255,7]})"), key);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::get<Call::RawBytes>(bytes->args).bytes, (std::vector<std::uint8_t>{0, 255, 7}));

    // An empty name is read; the shell refuses it as unknown.
    const auto empty = read_ipc_message(keyed("3", R"({"cmd":""})"), key);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->command, "");
}

TEST(Ipc, RefusesBadMessages) {
    const std::string k(key);
    struct Row {
        std::string text;
        IpcFault fault;
        std::string refusal = "";
    };
    const Row rows[] = {
        {R"(1 {"cmd":"play"})", IpcFault::wrong_key},
        {R"( 1 {"cmd":"play"})", IpcFault::wrong_key},
        {"0123456789abcdef0123456789abcdeF 1 {}", IpcFault::wrong_key},
        {"0123456789abcdef0123456789abcde 1 {}", IpcFault::wrong_key},
        {R"({"key":"0123456789abcdef0123456789abcdef","id":1,"cmd":"play"})", IpcFault::wrong_key},
        {k, IpcFault::wrong_key},
        {k + " ", IpcFault::malformed},
        {k + R"( {"cmd":"play"})", IpcFault::malformed},
        {k + R"( -1 {"cmd":"play"})", IpcFault::malformed},
        {k + R"( 1.5 {"cmd":"play"})", IpcFault::malformed},
        {k + R"( 18446744073709551616 {"cmd":"play"})", IpcFault::malformed},
        {k + " 1", IpcFault::malformed},
        // Keyed with an id: answered with what is wrong with the body.
        {k + " 1 not json", IpcFault::unreadable, "expected value at line 1 column 2"},
        {k + R"( 1 ["play"])", IpcFault::unreadable, "IPC call is not an object"},
        {k + R"( 1 {"cmd":3})", IpcFault::unreadable, "IPC call without a command name"},
        {k + R"( 1 {"cmd":"x","bytes":[256]})", IpcFault::unreadable,
         "IPC bytes payload holds a non-byte"},
        {k + R"( 1 {"cmd":"x","bytes":"ab"})", IpcFault::unreadable,
         "IPC bytes payload is not an array"},
        {k + R"( 1 {"cmd":"x","args":{},"bytes":[]})", IpcFault::unreadable,
         "IPC call with both args and bytes"},
        {k + R"( 1 {"cmd":"open_url","args":{"url":"\ud800"}})", IpcFault::unreadable,
         "lone leading surrogate in hex escape at line 1 column 34"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto read = read_ipc_message(row.text, key);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().fault, row.fault);
        if (row.fault == IpcFault::unreadable) {
            EXPECT_EQ(read.error().id, 1u);
            EXPECT_EQ(read.error().text, row.refusal);
        }
    }
    // A shell without a key accepts nothing.
    EXPECT_FALSE(read_ipc_message(R"( 1 {"cmd":"play"})", "").has_value());
}

TEST(Ipc, StringLiteralsCannotBreakOutOfTheScript) {
    EXPECT_EQ(js_string_literal("a\"b\\c\n</script>\x01"),
              "\"a\\\"b\\\\c\\n\\u003c/script>\\u0001\"");
    EXPECT_EQ(js_string_literal("\xe2\x80\xa8x\xe2\x80\xa9"), "\"\\u2028x\\u2029\"");
    EXPECT_EQ(js_string_literal("ação"), "\"ação\"");
}

TEST(Ipc, AnswerAndEventScripts) {
    EXPECT_EQ(resolve_script(3, "{\"a\":1}"),
              "window.__webshell_ipc&&window.__webshell_ipc.settle(3,true,\"{\\\"a\\\":1}\")");
    EXPECT_EQ(reject_script(4, "Command x not found"),
              "window.__webshell_ipc&&window.__webshell_ipc.settle(4,false,\"Command x not "
              "found\")");
    EXPECT_EQ(event_script("progress", {1, 9}, "null"),
              "window.__webshell_ipc&&window.__webshell_ipc.deliver(\"progress\",[1,9],\"null\")");
}

TEST(Ipc, EventNames) {
    for (const char* name : {"progress", "a-b/c:d_e", "X9"})
        EXPECT_TRUE(valid_event_name(name)) << name;
    for (const char* name : {"", "a b", "a.b", "ç", "a\"b"})
        EXPECT_FALSE(valid_event_name(name)) << name;
}

TEST(ScriptApi, CarriesTheKeyAndTheShellSpellings) {
    const std::string source = script_api_source({.key = key});
    EXPECT_NE(source.find("\"0123456789abcdef0123456789abcdef\""), std::string::npos);
    EXPECT_NE(source.find(std::string("\"") + drag_region_attribute + "\""), std::string::npos);
    EXPECT_NE(source.find(std::string("'") + script_api_global + "'"), std::string::npos);
    EXPECT_NE(source.find("window:internal_toggle_maximize"), std::string::npos);
    EXPECT_EQ(source.find("Object.freeze(Object.prototype)"), std::string::npos);
    EXPECT_NE(script_api_source({.key = key, .freeze_prototype = true})
                  .find("Object.freeze(Object.prototype)"),
              std::string::npos);
}

} // namespace
} // namespace webshell
