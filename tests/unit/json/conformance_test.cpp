// Conformance cases in the manner of the common JSON parsing test suites: "y_" documents
// must be accepted, "n_" documents refused, "i_" ones are where RFC 8259 lets a reader
// choose, with the choice this reader makes.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/json/value.h"

namespace json = platform::json;

namespace {

struct Case {
    std::string_view name;
    std::string_view text;
};

const Case accepted[] = {
    {"y_array_arraysWithSpaces", "[[]   ]"},
    {"y_array_empty-string", "[\"\"]"},
    {"y_array_empty", "[]"},
    {"y_array_ending_with_newline", "[\"a\"]\n"},
    {"y_array_false", "[false]"},
    {"y_array_heterogeneous", "[null, 1, \"1\", {}]"},
    {"y_array_null", "[null]"},
    {"y_array_with_1_and_newline", "[1\n]"},
    {"y_array_with_leading_space", " [1]"},
    {"y_array_with_several_null", "[1,null,null,null,2]"},
    {"y_array_with_trailing_space", "[2] "},
    {"y_number", "[123e65]"},
    {"y_number_0e+1", "[0e+1]"},
    {"y_number_0e1", "[0e1]"},
    {"y_number_after_space", "[ 4]"},
    {"y_number_double_close_to_zero", "[-0.000000000000000000000000000000000000000000000000000000"
                                      "0000000000000000000000001]"},
    {"y_number_int_with_exp", "[20e1]"},
    {"y_number_minus_zero", "[-0]"},
    {"y_number_negative_int", "[-123]"},
    {"y_number_negative_one", "[-1]"},
    {"y_number_negative_zero", "[-0]"},
    {"y_number_real_capital_e", "[1E22]"},
    {"y_number_real_capital_e_neg_exp", "[1E-2]"},
    {"y_number_real_capital_e_pos_exp", "[1E+2]"},
    {"y_number_real_exponent", "[123e45]"},
    {"y_number_real_fraction_exponent", "[123.456e78]"},
    {"y_number_real_neg_exp", "[1e-2]"},
    {"y_number_real_pos_exponent", "[1e+2]"},
    {"y_number_simple_int", "[123]"},
    {"y_number_simple_real", "[123.456789]"},
    {"y_object", "{\"asd\":\"sdf\", \"dfg\":\"fgh\"}"},
    {"y_object_basic", "{\"asd\":\"sdf\"}"},
    {"y_object_duplicated_key", "{\"a\":\"b\",\"a\":\"c\"}"},
    {"y_object_duplicated_key_and_value", "{\"a\":\"b\",\"a\":\"b\"}"},
    {"y_object_empty", "{}"},
    {"y_object_empty_key", "{\"\":0}"},
    {"y_object_escaped_null_in_key", "{\"foo\\u0000bar\": 42}"},
    {"y_object_extreme_numbers", "{ \"min\": -1.0e+28, \"max\": 1.0e+28 }"},
    {"y_object_long_strings", "{\"x\":[{\"id\": \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"}], "
                              "\"id\": \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"}"},
    {"y_object_simple", "{\"a\":[]}"},
    {"y_object_string_unicode",
     "{\"title\":\"\\u041f\\u043e\\u043b\\u0442\\u043e\\u0440\\u0430 "
     "\\u0417\\u0435\\u043c\\u043b\\u0435\\u043a\\u043e\\u043f\\u0430\" }"},
    {"y_object_with_newlines", "{\n\"a\": \"b\"\n}"},
    {"y_string_1_2_3_bytes_UTF-8_sequences", "[\"\\u0060\\u012a\\u12AB\"]"},
    {"y_string_accepted_surrogate_pair", "[\"\\uD801\\udc37\"]"},
    {"y_string_accepted_surrogate_pairs", "[\"\\ud83d\\ude39\\ud83d\\udc8d\"]"},
    {"y_string_allowed_escapes", "[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]"},
    {"y_string_backslash_and_u_escaped_zero", "[\"\\\\u0000\"]"},
    {"y_string_backslash_doublequotes", "[\"\\\"\"]"},
    {"y_string_comments", "[\"a/*b*/c/*d//e\"]"},
    {"y_string_double_escape_a", "[\"\\\\a\"]"},
    {"y_string_double_escape_n", "[\"\\\\n\"]"},
    {"y_string_escaped_control_character", "[\"\\u0012\"]"},
    {"y_string_escaped_noncharacter", "[\"\\uFFFF\"]"},
    {"y_string_in_array", "[\"asd\"]"},
    {"y_string_in_array_with_leading_space", "[ \"asd\"]"},
    {"y_string_last_surrogates_1_and_2", "[\"\\uDBFF\\uDFFF\"]"},
    {"y_string_nbsp_uescaped", "[\"new\\u00A0line\"]"},
    {"y_string_nonCharacterInUTF-8_U+10FFFF", "[\"\xF4\x8F\xBF\xBF\"]"},
    {"y_string_nonCharacterInUTF-8_U+FFFF", "[\"\xEF\xBF\xBF\"]"},
    {"y_string_null_escape", "[\"\\u0000\"]"},
    {"y_string_one-byte-utf-8", "[\"\\u002c\"]"},
    {"y_string_pi", "[\"\xCF\x80\"]"},
    {"y_string_simple_ascii", "[\"asd \"]"},
    {"y_string_space", "\" \""},
    {"y_string_three-byte-utf-8", "[\"\\u0821\"]"},
    {"y_string_two-byte-utf-8", "[\"\\u0123\"]"},
    {"y_string_u+2028_line_sep", "[\"\xE2\x80\xA8\"]"},
    {"y_string_uEscape", "[\"\\u0061\\u30af\\u30EA\\u30b9\"]"},
    {"y_string_unescaped_char_delete", "[\"\x7F\"]"},
    {"y_string_unicode_escaped_double_quote", "[\"\\u0022\"]"},
    {"y_string_utf8", "[\"\xE2\x82\xAC\xF0\x9D\x84\x9E\"]"},
    {"y_structure_lonely_false", "false"},
    {"y_structure_lonely_int", "42"},
    {"y_structure_lonely_negative_real", "-0.1"},
    {"y_structure_lonely_null", "null"},
    {"y_structure_lonely_string", "\"asd\""},
    {"y_structure_lonely_true", "true"},
    {"y_structure_string_empty", "\"\""},
    {"y_structure_trailing_newline", "[\"a\"]\n"},
    {"y_structure_true_in_array", "[true]"},
    {"y_structure_whitespace_array", " [] "},
    // RFC 8259 leaves these to the reader; this one keeps them.
    {"i_number_huge_exp_underflow", "[1.5e-9999]"},
    {"i_number_very_big_negative_int", "[-237462374673276894279832749832423479823246327846]"},
    {"i_number_too_big_pos_int", "[100000000000000000000]"},
    {"i_structure_500_nested_arrays", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]"
                                      "]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]"},
};

const Case refused[] = {
    {"n_array_1_true_without_comma", "[1 true]"},
    {"n_array_colon_instead_of_comma", "[\"\": 1]"},
    {"n_array_comma_after_close", "[\"\"],"},
    {"n_array_comma_and_number", "[,1]"},
    {"n_array_double_comma", "[1,,2]"},
    {"n_array_extra_close", "[\"x\"]]"},
    {"n_array_extra_comma", "[\"\",]"},
    {"n_array_incomplete", "[\"x\""},
    {"n_array_incomplete_invalid_value", "[x"},
    {"n_array_inner_array_no_comma", "[3[4]]"},
    {"n_array_just_comma", "[,]"},
    {"n_array_just_minus", "[-]"},
    {"n_array_missing_value", "[   , \"\"]"},
    {"n_array_newlines_unclosed", "[\"a\",\n4\n,1,"},
    {"n_array_number_and_comma", "[1,]"},
    {"n_array_spaces_vertical_tab_formfeed", "[\"\x0B"
                                             "a\"\\f]"},
    {"n_array_star_inside", "[*]"},
    {"n_array_unclosed", "[\"\""},
    {"n_array_unclosed_trailing_comma", "[1,"},
    {"n_incomplete_false", "[fals]"},
    {"n_incomplete_null", "[nul]"},
    {"n_incomplete_true", "[tru]"},
    {"n_number_++", "[++1234]"},
    {"n_number_+1", "[+1]"},
    {"n_number_+Inf", "[+Inf]"},
    {"n_number_-01", "[-01]"},
    {"n_number_-1.0.", "[-1.0.]"},
    {"n_number_-NaN", "[-NaN]"},
    {"n_number_.-1", "[.-1]"},
    {"n_number_.2e-3", "[.2e-3]"},
    {"n_number_0.1.2", "[0.1.2]"},
    {"n_number_0.3e+", "[0.3e+]"},
    {"n_number_0.e1", "[0.e1]"},
    {"n_number_0_capital_E+", "[0E+]"},
    {"n_number_1.0e-", "[1.0e-]"},
    {"n_number_1_000", "[1 000.0]"},
    {"n_number_2.e+3", "[2.e+3]"},
    {"n_number_9.e+", "[9.e+]"},
    {"n_number_Inf", "[Inf]"},
    {"n_number_NaN", "[NaN]"},
    {"n_number_expression", "[1+2]"},
    {"n_number_hex_1_digit", "[0x1]"},
    {"n_number_infinity", "[Infinity]"},
    {"n_number_leading_zero", "[012]"},
    {"n_number_minus_space_1", "[- 1]"},
    {"n_number_neg_int_starting_with_zero", "[-012]"},
    {"n_number_real_without_fractional_part", "[1.]"},
    {"n_number_with_alpha", "[1.2a-3]"},
    {"n_number_with_leading_zero", "[012]"},
    {"n_object_bad_value", "[\"x\", truth]"},
    {"n_object_comma_instead_of_colon", "{\"x\", null}"},
    {"n_object_double_colon", "{\"x\"::\"b\"}"},
    {"n_object_garbage_at_end", "{\"a\":\"a\" 123}"},
    {"n_object_key_with_single_quotes", "{key: 'value'}"},
    {"n_object_missing_colon", "{\"a\" b}"},
    {"n_object_missing_key", "{:\"b\"}"},
    {"n_object_missing_semicolon", "{\"a\" \"b\"}"},
    {"n_object_missing_value", "{\"a\":"},
    {"n_object_no-colon", "{\"a\""},
    {"n_object_non_string_key", "{1:1}"},
    {"n_object_several_trailing_commas", "{\"id\":0,,,,,}"},
    {"n_object_single_quote", "{'a':0}"},
    {"n_object_trailing_comma", "{\"id\":0,}"},
    {"n_object_trailing_comment", "{\"a\":\"b\"}/**/"},
    {"n_object_trailing_comment_slash_open", "{\"a\":\"b\"}//"},
    {"n_object_two_commas_in_a_row", "{\"a\":\"b\",,\"c\":\"d\"}"},
    {"n_object_unquoted_key", "{a: \"b\"}"},
    {"n_object_with_single_string", "{ \"foo\" : \"bar\", \"a\" }"},
    {"n_object_with_trailing_garbage", "{\"a\": true} \"x\""},
    {"n_single_space", " "},
    {"n_string_1_surrogate_then_escape", "[\"\\uD800\\\"]"},
    {"n_string_1_surrogate_then_escape_u", "[\"\\uD800\\u\"]"},
    {"n_string_1_surrogate_then_escape_u1x", "[\"\\uD800\\u1x\"]"},
    {"n_string_escape_x", "[\"\\x00\"]"},
    {"n_string_escaped_backslash_bad", "[\"\\\\\\\"]"},
    {"n_string_escaped_ctrl_char_tab", "[\"\\\t\"]"},
    {"n_string_escaped_emoji", "[\"\\\xF0\x9F\x8C\x80\"]"},
    {"n_string_incomplete_escape", "[\"\\\"]"},
    {"n_string_incomplete_escaped_character", "[\"\\u00A\"]"},
    {"n_string_incomplete_surrogate_escape_invalid", "[\"\\uD800\\uD800\\x\"]"},
    {"n_string_invalid_utf8_after_escape", "[\"\\\xE5\"]"},
    {"n_string_invalid-utf-8-in-escape", "[\"\\u\xE5\"]"},
    {"n_string_no_quotes_with_bad_escape", "[\\n]"},
    {"n_string_single_doublequote", "\""},
    {"n_string_single_quote", "['single quote']"},
    {"n_string_start_escape_unclosed", "[\"\\"},
    {"n_string_unescaped_newline", "[\"new\nline\"]"},
    {"n_string_unescaped_tab", "[\"\t\"]"},
    {"n_string_unicode_CapitalU", "\"\\UA66D\""},
    {"n_structure_angle_bracket_null", "[<null>]"},
    {"n_structure_array_trailing_garbage", "[1]x"},
    {"n_structure_array_with_extra_array_close", "[1]]"},
    {"n_structure_array_with_unclosed_string", "[\"asd]"},
    {"n_structure_capitalized_True", "[True]"},
    {"n_structure_close_unopened_array", "1]"},
    {"n_structure_double_array", "[][]"},
    {"n_structure_end_array", "]"},
    {"n_structure_lone-open-bracket", "["},
    {"n_structure_no_data", ""},
    {"n_structure_null-byte-outside-string", std::string_view("[\0]", 3)},
    {"n_structure_object_followed_by_closing_object", "{}}"},
    {"n_structure_object_with_comment", "{\"a\":/*comment*/\"b\"}"},
    {"n_structure_single_star", "*"},
    {"n_structure_trailing_#", "{\"a\":\"b\"}#{}"},
    {"n_structure_UTF8_BOM_no_data", "\xEF\xBB\xBF"},
    {"n_structure_UTF8_BOM_then_array", "\xEF\xBB\xBF[]"},
    {"n_structure_whitespace_formfeed", "[\f]"},
    {"n_structure_whitespace_U+2060_word_joiner", "[\xE2\x81\xA0]"},
    {"n_structure_unclosed_object", "{\"asd\":\"asd\""},
    // Where RFC 8259 lets a reader choose, this one refuses.
    {"i_string_invalid_utf-8", "[\"\xFF\"]"},
    {"i_string_lone_second_surrogate", "[\"\\uDFAA\"]"},
    {"i_string_1st_surrogate_but_2nd_missing", "[\"\\uDADA\"]"},
    {"i_string_1st_valid_surrogate_2nd_invalid", "[\"\\uD888\\u1234\"]"},
    {"i_string_overlong_sequence_2_bytes", "[\"\xC0\xAF\"]"},
    {"i_string_UTF-16LE_with_BOM", "\xFF\xFE["},
    {"i_string_UTF-8_invalid_sequence", "[\"\xE6\x97\xA5\xD1\x88\xFA\"]"},
    {"i_string_truncated-utf-8", "[\"\xE0\xFF\"]"},
    {"i_number_huge_exp",
     "[0.4e00669999999999999999999999999999999999999999999999999999999999999999"
     "99999999999999999999999999999999999999999999999999999999999999969999999"
     "006]"},
    {"i_number_real_pos_overflow", "[123123e100000]"},
    {"i_number_neg_real_overflow", "[-123123e100000]"},
};

TEST(JsonConformance, AcceptsEveryValidDocument) {
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.name);
        auto value = json::parse(c.text);
        ASSERT_TRUE(value) << value.error().text();
        // What the writer makes of it reads back as the same value.
        auto again = json::parse(json::write(*value));
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *value);
    }
}

TEST(JsonConformance, RefusesEveryInvalidDocument) {
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        auto value = json::parse(c.text);
        EXPECT_FALSE(value) << json::write(*value);
    }
}

} // namespace
