// The pull reader: its events, its strictness and where it says a fault is.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json/reader.h"

namespace json = platform::json;
using json::Token;

namespace {

// Every event of a document, each string/key/number with its text; a failure ends it.
std::string events(std::string_view text, json::ReaderOptions options = {}) {
    json::Reader reader(text, options);
    std::string out;
    for (;;) {
        auto token = reader.next();
        if (!token)
            return out + "error: " + token.error().text();
        switch (*token) {
        case Token::begin_object:
            out += "{ ";
            break;
        case Token::end_object:
            out += "} ";
            break;
        case Token::begin_array:
            out += "[ ";
            break;
        case Token::end_array:
            out += "] ";
            break;
        case Token::key:
            out += "key(" + std::string(reader.text()) + ") ";
            break;
        case Token::string:
            out += "string(" + std::string(reader.text()) + ") ";
            break;
        case Token::number:
            out += "number(" + std::string(reader.text()) + ") ";
            break;
        case Token::true_value:
            out += "true ";
            break;
        case Token::false_value:
            out += "false ";
            break;
        case Token::null_value:
            out += "null ";
            break;
        case Token::end_of_document:
            return out + "end";
        }
    }
}

struct Case {
    std::string_view text;
    std::string_view expected;
};

TEST(JsonReader, GivesTheEventsOfADocument) {
    const Case cases[] = {
        {R"({"a":[1,-2.5e+3,"x"],"b":{},"c":[]})",
         "{ key(a) [ number(1) number(-2.5e+3) string(x) ] key(b) { } key(c) [ ] } end"},
        {" \t\r\n true \n", "true end"},
        {"null", "null end"},
        {"false", "false end"},
        {R"("a\"b\\c\/d\b\f\n\r\t")", "string(a\"b\\c/d\b\f\n\r\t) end"},
        {R"("\u00e9\u20AC\ud83d\ude00")", "string(\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80) end"},
        {"\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"",
         "string(\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80) end"},
        {R"({"k\u0041":0})", "{ key(kA) number(0) } end"},
        {"-0", "number(-0) end"},
        {"0.5E-07", "number(0.5E-07) end"},
        {"18446744073709551616", "number(18446744073709551616) end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(events(c.text), c.expected);
    }
}

TEST(JsonReader, KeepsANulByteFromAnEscape) {
    json::Reader reader(R"("a\u0000b")");
    ASSERT_EQ(*reader.next(), Token::string);
    EXPECT_EQ(reader.text(), std::string_view("a\0b", 3));
}

TEST(JsonReader, RefusesWhatRfc8259Refuses) {
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 1"},
        {"   ", "EOF while parsing a value at line 1 column 4"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{'a':1}", "key must be a string at line 1 column 2"},
        {"['a']", "expected value at line 1 column 2"},
        {"[1,,2]", "expected value at line 1 column 4"},
        {"// c\n1", "expected value at line 1 column 1"},
        {"[1/* c */]", "expected `,` or `]` at line 1 column 3"},
        {"01", "invalid number: leading zero at line 1 column 2"},
        {"-01", "invalid number: leading zero at line 1 column 3"},
        {"+1", "expected value at line 1 column 1"},
        {"-", "EOF while parsing a value at line 1 column 2"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 3"},
        {"1.e3", "invalid number at line 1 column 3"},
        {".5", "expected value at line 1 column 1"},
        {"1e", "EOF while parsing a value at line 1 column 3"},
        {"1e+", "EOF while parsing a value at line 1 column 4"},
        {"[1e-x]", "invalid number at line 1 column 5"},
        {"NaN", "expected value at line 1 column 1"},
        {"Infinity", "expected value at line 1 column 1"},
        {"tru", "EOF while parsing a value at line 1 column 4"},
        {"trUe", "expected value at line 1 column 3"},
        {"nul", "EOF while parsing a value at line 1 column 4"},
        {"[", "EOF while parsing a list at line 1 column 2"},
        {"[1", "EOF while parsing a list at line 1 column 3"},
        {"{", "EOF while parsing an object at line 1 column 2"},
        {R"({"a")", "EOF while parsing an object at line 1 column 5"},
        {R"({"a":)", "EOF while parsing a value at line 1 column 6"},
        {R"({"a":1)", "EOF while parsing an object at line 1 column 7"},
        {"[}", "expected value at line 1 column 2"},
        {"{]", "key must be a string at line 1 column 2"},
        {R"("abc)", "EOF while parsing a string at line 1 column 5"},
        {R"("\)", "EOF while parsing a string at line 1 column 3"},
        {R"("\x")", "invalid escape at line 1 column 3"},
        {R"("\U0041")", "invalid escape at line 1 column 3"},
        {R"("\u00G1")", "invalid escape at line 1 column 6"},
        {R"("\u12")", "invalid escape at line 1 column 6"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
                     "column 3"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
                     "column 3"},
        {std::string_view("\"\0\"", 3),
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
        {R"("\ud800")", "lone leading surrogate in hex escape at line 1 column 2"},
        {R"("\ud800x")", "lone leading surrogate in hex escape at line 1 column 2"},
        {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 2"},
        {R"("\ud800\ud800")", "lone leading surrogate in hex escape at line 1 column 2"},
        {R"("a\udc00")", "lone trailing surrogate in hex escape at line 1 column 3"},
        {"\"\xFF\"", "invalid UTF-8 in string at line 1 column 2"},
        {"\"\xC0\xAF\"", "invalid UTF-8 in string at line 1 column 2"},         // overlong
        {"\"\xE0\x80\xAF\"", "invalid UTF-8 in string at line 1 column 2"},     // overlong
        {"\"\xED\xA0\x80\"", "invalid UTF-8 in string at line 1 column 2"},     // surrogate
        {"\"\xF4\x90\x80\x80\"", "invalid UTF-8 in string at line 1 column 2"}, // > U+10FFFF
        {"\"a\x80\"", "invalid UTF-8 in string at line 1 column 3"},            // lone continuation
        {"\"\xC3(\"", "invalid UTF-8 in string at line 1 column 2"},
        {"\"\xC3", "EOF while parsing a string at line 1 column 3"},
        {"{\"\xFF\":1}", "invalid UTF-8 in string at line 1 column 3"}, // keys are checked too
        {"[\n  1,\n  x]", "expected value at line 3 column 3"},
        {"{\r\n\"a\":\n\n tru}", "expected value at line 4 column 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string result = events(c.text);
        const auto at = result.find("error: ");
        ASSERT_NE(at, std::string::npos) << result;
        EXPECT_EQ(result.substr(at + 7), c.expected);
    }
}

TEST(JsonReader, KeepsFailingWithTheSameErrorOnceFailed) {
    json::Reader reader("[1,]");
    ASSERT_TRUE(reader.next());
    ASSERT_TRUE(reader.next());
    const auto first = reader.next();
    ASSERT_FALSE(first);
    const auto again = reader.next();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), first.error().text());
    const auto skipped = reader.skip_value();
    ASSERT_FALSE(skipped);
    EXPECT_EQ(skipped.error().text(), first.error().text());
}

std::string nested_arrays(std::size_t depth, std::string_view inner = "") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(JsonReader, EnforcesTheDepthLimit) {
    const json::ReaderOptions limit{127};
    EXPECT_EQ(events(nested_arrays(127), limit).substr(0, 2), "[ ");
    EXPECT_TRUE(events(nested_arrays(127), limit).ends_with("end"));
    std::string opened;
    for (int i = 0; i < 127; ++i)
        opened += "[ ";
    EXPECT_EQ(events(nested_arrays(128), limit),
              opened + "error: recursion limit exceeded at line 1 column 128");
    // Objects count as levels as well.
    std::string objects;
    for (int i = 0; i < 128; ++i)
        objects += "{\"a\":";
    objects += "1" + std::string(128, '}');
    EXPECT_TRUE(events(objects, limit).ends_with("recursion limit exceeded at line 1 column 636"));
    EXPECT_TRUE(events(objects).ends_with("end"));
}

TEST(JsonReader, SkipsValuesOfAnyDepthWithoutRecursion) {
    const std::string deep = nested_arrays(100000, R"({"x":"y"})");
    const std::string document = R"({"skip":)" + deep + R"(,"keep":true})";
    json::Reader reader(document);
    ASSERT_EQ(*reader.next(), Token::begin_object);
    ASSERT_EQ(*reader.next(), Token::key);
    ASSERT_TRUE(reader.skip_value());
    ASSERT_EQ(*reader.next(), Token::key);
    EXPECT_EQ(reader.text(), "keep");
    EXPECT_EQ(*reader.next(), Token::true_value);
    EXPECT_EQ(*reader.next(), Token::end_object);
    EXPECT_EQ(*reader.next(), Token::end_of_document);
    EXPECT_EQ(*reader.next(), Token::end_of_document);
}

TEST(JsonReader, SkipsValuesAndTheRestOfContainers) {
    json::Reader reader(R"([1,{"a":[2,3],"b":{}},"s",null])");
    ASSERT_EQ(*reader.next(), Token::begin_array);
    ASSERT_TRUE(reader.skip_value()); // 1
    ASSERT_EQ(*reader.next(), Token::begin_object);
    ASSERT_EQ(*reader.next(), Token::key);
    ASSERT_TRUE(reader.skip_value());     // [2,3]
    ASSERT_TRUE(reader.skip_to_depth(1)); // the rest of the object
    EXPECT_EQ(reader.depth(), 1u);
    ASSERT_EQ(*reader.next(), Token::string);
    EXPECT_EQ(reader.text(), "s");
    ASSERT_EQ(*reader.next(), Token::null_value);
    EXPECT_EQ(*reader.next(), Token::end_array);
    EXPECT_EQ(*reader.next(), Token::end_of_document);
}

TEST(JsonReader, SkippingChecksUtf8OnlyWhenAsked) {
    // Invalid UTF-8 and lone surrogate escapes in skipped strings, keys included.
    const std::string document = "[{\"\xFF\":\"\xC0\\ud800\",\"b\":[\"\\udc00\xED\xA0\x80\"]}]";
    {
        json::Reader reader(document);
        ASSERT_EQ(*reader.next(), Token::begin_array);
        ASSERT_TRUE(reader.skip_value(json::Utf8::unchecked));
        EXPECT_EQ(*reader.next(), Token::end_array);
        EXPECT_EQ(*reader.next(), Token::end_of_document);
    }
    {
        json::Reader reader(document);
        ASSERT_EQ(*reader.next(), Token::begin_array);
        const auto skipped = reader.skip_value(json::Utf8::check);
        ASSERT_FALSE(skipped);
        EXPECT_EQ(skipped.error().text(), "invalid UTF-8 in string at line 1 column 4");
    }
}

TEST(JsonReader, SkippedValuesMustStillBeWellFormed) {
    const Case cases[] = {
        {"[\"a\tb\"]", "control character (\\u0000-\\u001F) found while parsing a string at "
                       "line 1 column 4"},
        {R"(["\q"])", "invalid escape at line 1 column 4"},
        {R"(["\u12x4"])", "invalid escape at line 1 column 7"},
        {"[[1,]]", "trailing comma at line 1 column 5"},
        {"[{\"a\" 1}]", "expected `:` at line 1 column 7"},
        {"[[01]]", "invalid number: leading zero at line 1 column 4"},
        {"[[1", "EOF while parsing a list at line 1 column 4"},
        {"[{]", "key must be a string at line 1 column 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        json::Reader reader(c.text);
        ASSERT_EQ(*reader.next(), Token::begin_array);
        const auto skipped = reader.skip_value(json::Utf8::unchecked);
        ASSERT_FALSE(skipped);
        EXPECT_EQ(skipped.error().text(), c.expected);
    }
}

TEST(JsonReader, PlacesCallerErrorsAtTheLastEvent) {
    json::Reader reader("{\n  \"size\": \"12\"}");
    ASSERT_EQ(*reader.next(), Token::begin_object);
    ASSERT_EQ(*reader.next(), Token::key);
    EXPECT_EQ(reader.error_at_token("x").text(), "x at line 2 column 3");
    ASSERT_EQ(*reader.next(), Token::string);
    EXPECT_EQ(reader.error_at_token("invalid type").text(), "invalid type at line 2 column 11");
    ASSERT_EQ(*reader.next(), Token::end_object);
    EXPECT_EQ(reader.error_at_token("y").text(), "y at line 2 column 15");
}

TEST(JsonReader, PlainUintTakesOnlyDigitsThatFit) {
    EXPECT_EQ(json::plain_uint("0"), 0u);
    EXPECT_EQ(json::plain_uint("18446744073709551615"), UINT64_MAX);
    for (std::string_view bad : {"18446744073709551616", "99999999999999999999999", "-0", "-1",
                                 "1.0", "1e3", "1E3", "00", "01", "", "+1"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(json::plain_uint(bad), std::nullopt);
    }
}

} // namespace
