#include <thread>

#include <gtest/gtest.h>

#include "support/recording_answer.h"

namespace webshell {
namespace {

using platform::json::Object;
using platform::json::Value;
using test_support::make_call;
using test_support::RecordingAnswer;

TEST(Call, AnswersExactlyOnceAcrossThreads) {
    auto answer = std::make_shared<RecordingAnswer>();
    Call call = make_call("play", Value(Object{}), answer);
    std::vector<std::thread> threads;
    threads.reserve(8);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&call, i] {
            if (i % 2 == 0)
                call.resolve(std::to_string(i));
            else
                call.reject("no " + std::to_string(i));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(call.answered());
    EXPECT_EQ(answer->answers().size(), 1u);
}

TEST(Call, MovedCallKeepsItsSingleAnswer) {
    auto answer = std::make_shared<RecordingAnswer>();
    Call first = make_call("play", Value(Object{}), answer);
    Call moved = std::move(first);
    moved.resolve_null();
    moved.reject("late");
    EXPECT_EQ(answer->answers(), std::vector<std::string>{"resolve null"});
}

TEST(Call, DroppedCallIsRejectedNotLeftPending) {
    auto answer = std::make_shared<RecordingAnswer>();
    { Call call = make_call("fetch_news", Value(Object{}), answer); }
    EXPECT_EQ(answer->answers(),
              std::vector<std::string>{"reject Command fetch_news was dropped without an answer"});
}

TEST(Call, StringArgumentTexts) {
    struct Row {
        std::variant<Value, Call::RawBytes> args;
        std::string expected;
    };
    const std::vector<Row> rows{
        {Value(Object{{"url", Value("https://x")}, {"other", Value(true)}}), "ok https://x"},
        {Value(Object{}),
         "error invalid args `url` for command `open_url`: command open_url missing required "
         "key url"},
        {Value(Object{{"url", Value(std::uint64_t{5})}}),
         "error invalid args `url` for command `open_url`: invalid type: integer `5`, expected a "
         "string"},
        {Value(Object{{"url", Value(nullptr)}}),
         "error invalid args `url` for command `open_url`: invalid type: null, expected a string"},
        {Call::RawBytes{{1, 2, 3}},
         "error invalid args `url` for command `open_url`: command open_url expected a value for "
         "key url but the IPC call used a bytes payload"},
        // Not an object at all: the member is missing.
        {Value(platform::json::Array{}),
         "error invalid args `url` for command `open_url`: command open_url missing required "
         "key url"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        auto answer = std::make_shared<RecordingAnswer>();
        Call call = make_call("open_url", row.args, answer);
        const auto url = call.string_arg("url");
        EXPECT_EQ(url ? "ok " + *url : "error " + url.error(), row.expected);
        call.resolve_null();
    }
}

} // namespace
} // namespace webshell
