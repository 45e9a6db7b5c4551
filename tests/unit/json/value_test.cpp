// The generic value: parsing, writing, numbers, object order and deep documents.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "platform/json/value.h"

namespace json = platform::json;

namespace {

std::string reparse(std::string_view text) {
    auto value = json::parse(text);
    if (!value)
        return "error: " + value.error().text();
    return json::write(*value);
}

struct Case {
    std::string_view text;
    std::string_view expected;
};

TEST(JsonValue, WritesParsedDocumentsCompactly) {
    const Case cases[] = {
        {"null", "null"},
        {" [ ] ", "[]"},
        {"42", "42"},
        {"{}", "{}"},
        {"[true, false, null, \"x\", 1, -1, 1.5]", "[true,false,null,\"x\",1,-1,1.5]"},
        {"{ \"b\" : 1 , \"a\" : 2 , \"a\" : 3 }", "{\"a\":3,\"b\":1}"},
        // Members in ascending byte order, not by locale or code point of the first char.
        {R"({"b":0,"B":0,"é":0,"a":0,"":0,"aa":0})", "{\"\":0,\"B\":0,\"a\":0,\"aa\":0,\"b\":0,"
                                                     "\"\xC3\xA9\":0}"},
        {R"({"o":{"z":[{"y":1,"x":2}],"y":null}})", R"({"o":{"y":null,"z":[{"x":2,"y":1}]}})"},
        {R"("\u0041\/\u00e9")", "\"A/\xC3\xA9\""},
        // Integers stay exact as far as 64 bits reach, then become doubles.
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "18446744073709551616.0"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"-9223372036854775809", "-9223372036854775808.0"},
        {"9007199254740993", "9007199254740993"},
        {"-0", "0"},
        {"-0.0", "-0.0"},
        {"1.0", "1.0"},
        {"1e2", "100.0"},
        {"1E400", "error: number out of range at line 1 column 1"},
        {"[-1e400]", "error: number out of range at line 1 column 2"},
        {"1e-400", "0.0"},
        {"-1e-400", "-0.0"},
        {"0.1", "0.1"},
        {"1e21", "1e+21"},
        {"123456789012345678901234567890", "1.2345678901234568e+29"},
        // Beyond a double or below its least value, whatever the digits before the exponent.
        {"0.001e312", "error: number out of range at line 1 column 1"},
        {"0.00000000000000000000000000000000000000000000000000001e360", "1e+307"},
        {"1000000000000000000000e-350", "0.0"},
        {"5e-324", "5e-324"},
        {"2e-324", "0.0"},
        {"[1,]", "error: trailing comma at line 1 column 4"},
        {"[]]", "error: trailing characters at line 1 column 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(reparse(c.text), c.expected);
    }
}

TEST(JsonValue, KeepsIntegerKinds) {
    auto max = json::parse("18446744073709551615");
    ASSERT_TRUE(max);
    ASSERT_NE(max->get_if<std::uint64_t>(), nullptr);
    EXPECT_EQ(*max->get_if<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());

    auto negative = json::parse("-5");
    ASSERT_TRUE(negative);
    ASSERT_NE(negative->get_if<std::int64_t>(), nullptr);
    EXPECT_EQ(*negative->get_if<std::int64_t>(), -5);

    auto big = json::parse("18446744073709551616");
    ASSERT_TRUE(big);
    EXPECT_NE(big->get_if<double>(), nullptr);

    auto whole = json::parse("5.0");
    ASSERT_TRUE(whole);
    EXPECT_NE(whole->get_if<double>(), nullptr);

    // Made in code, a non-negative signed integer is the same value as a parsed one.
    EXPECT_EQ(json::Value(5), *json::parse("5"));
    EXPECT_EQ(json::Value(std::int64_t{7}), *json::parse("7"));
    EXPECT_EQ(json::Value(-7), *json::parse("-7"));
    EXPECT_NE(json::Value(1), json::Value(1.0));
}

TEST(JsonValue, DoublesRoundTripExactly) {
    const double samples[] = {0.1,
                              1.0 / 3.0,
                              -2.5e-300,
                              5e-324,
                              1.7976931348623157e308,
                              2.2250738585072014e-308,
                              123456.789,
                              1e16,
                              -0.0,
                              9007199254740993.0};
    for (double d : samples) {
        SCOPED_TRACE(d);
        const std::string text = json::write(json::Value(d));
        auto back = json::parse(text);
        ASSERT_TRUE(back) << text;
        ASSERT_NE(back->get_if<double>(), nullptr) << text;
        EXPECT_EQ(*back->get_if<double>(), d) << text;
        EXPECT_EQ(std::signbit(*back->get_if<double>()), std::signbit(d)) << text;
    }
    EXPECT_EQ(json::write(json::Value(0.1)), "0.1");
    EXPECT_EQ(json::write(json::Value(std::nan(""))), "null");
    EXPECT_EQ(json::write(json::Value(std::numeric_limits<double>::infinity())), "null");
}

TEST(JsonValue, WritesStringEscapes) {
    std::string control;
    for (int c = 0; c < 0x20; ++c)
        control.push_back(static_cast<char>(c));
    std::string out;
    json::write_string(out, control);
    EXPECT_EQ(out, "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f"
                   "\\r\\u000e\\u000f\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017"
                   "\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d\\u001e\\u001f\"");

    out.clear();
    json::write_string(out, "a\"b\\c/d\x7F\xC3\xA9");
    EXPECT_EQ(out, "\"a\\\"b\\\\c/d\x7F\xC3\xA9\"");

    // Whatever the writer escapes, the reader gives back.
    std::string all;
    for (int c = 1; c < 0x80; ++c)
        all.push_back(static_cast<char>(c));
    all += "\xE2\x82\xAC";
    all.push_back('\0');
    auto back = json::parse(json::write(json::Value(all)));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back->get_if<std::string>(), all);
}

TEST(JsonValue, WritesUnsignedDecimal) {
    const std::pair<std::uint64_t, std::string_view> cases[] = {
        {0, "0"}, {7, "7"}, {1000, "1000"}, {18446744073709551615u, "18446744073709551615"}};
    for (const auto& [n, expected] : cases) {
        std::string out = "x";
        json::write_uint(out, n);
        EXPECT_EQ(out.substr(1), expected);
        EXPECT_EQ(out[0], 'x'); // appended, not replaced
    }
}

TEST(JsonValue, DescribesValuesForTypeMismatches) {
    const std::pair<json::Value, std::string_view> cases[] = {
        {json::Value(5), "integer `5`"},
        {json::Value(-5), "integer `-5`"},
        {json::Value(1.5), "floating point `1.5`"},
        {json::Value(2.0), "floating point `2.0`"},
        {json::Value(true), "boolean `true`"},
        {json::Value(false), "boolean `false`"},
        {json::Value("x"), "string \"x\""},
        {json::Value("a\"b"), "string \"a\\\"b\""},
        {json::Value(), "null"},
        {json::Value(json::Array{}), "sequence"},
        {json::Value(json::Object{}), "map"},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(json::describe_for_mismatch(value), expected);
    }
}

TEST(JsonValue, FindsMembers) {
    auto value = json::parse(R"({"a":1,"b":{"c":"d"}})");
    ASSERT_TRUE(value);
    ASSERT_NE(value->find("b"), nullptr);
    EXPECT_EQ(*value->find("b")->find("c"), json::Value("d"));
    EXPECT_EQ(value->find("z"), nullptr);
    EXPECT_EQ(value->find("a")->find("a"), nullptr);
}

TEST(JsonValue, EnforcesTheDepthLimit) {
    const std::string ok = std::string(127, '[') + std::string(127, ']');
    const std::string deep = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(json::parse(ok, {127}));
    auto refused = json::parse(deep, {127});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "recursion limit exceeded at line 1 column 128");
    EXPECT_TRUE(json::parse(deep));
}

TEST(JsonValue, HandlesDocumentsNestedAHundredThousandLevels) {
    const std::size_t depth = 100000;
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += i % 2 == 0 ? "[" : "{\"k\":";
    text += "0";
    for (std::size_t i = depth; i-- > 0;)
        text += i % 2 == 0 ? "]" : "}";

    auto value = json::parse(text);
    ASSERT_TRUE(value);
    EXPECT_EQ(json::write(*value), text);

    json::Value copy = *value;
    EXPECT_EQ(copy, *value);
    json::Value assigned;
    assigned = copy;
    EXPECT_EQ(assigned, *value);
    // Changing the innermost value makes the copies differ.
    json::Value* inner = &copy;
    while (!inner->get_if<std::uint64_t>()) {
        if (auto* array = inner->get_if<json::Array>())
            inner = &array->front();
        else
            inner = &inner->get_if<json::Object>()->begin()->second;
    }
    *inner = json::Value(1);
    EXPECT_FALSE(copy == *value);
    // Destroying all three must not overflow the stack either.
}

TEST(JsonValue, CopiesAreIndependent) {
    auto value = json::parse(R"({"a":[1,{"b":"c"}]})");
    ASSERT_TRUE(value);
    json::Value copy = *value;
    (*copy.get_if<json::Object>())["a"] = json::Value("changed");
    EXPECT_EQ(json::write(*value), R"({"a":[1,{"b":"c"}]})");
    EXPECT_EQ(json::write(copy), R"({"a":"changed"})");
    const json::Value& same = copy;
    copy = same; // assigning a value to itself keeps it
    EXPECT_EQ(json::write(copy), R"({"a":"changed"})");
}

TEST(JsonValue, ReadsEveryKindOfNumberAsADoubleAndNothingElse) {
    EXPECT_EQ(json::Value(std::uint64_t{7}).as_double(), 7.0);
    EXPECT_EQ(json::Value(std::int64_t{-7}).as_double(), -7.0);
    EXPECT_EQ(json::Value(1.5).as_double(), 1.5);
    EXPECT_EQ(json::Value("7").as_double(), std::nullopt);
    EXPECT_EQ(json::Value(nullptr).as_double(), std::nullopt);
}

} // namespace
