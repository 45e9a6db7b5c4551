// The texts of the client's failures.
#include <gtest/gtest.h>

#include "platform/http/error.h"

namespace {

using platform::http::Cause;
using platform::http::Error;

TEST(FailureText, EachKindReadsAsItsText) {
    const std::string url = "https://example.com/a b";
    const struct {
        Error error;
        std::string text;
    } rows[] = {
        {Error::builder({}), "builder error"},
        {Error::builder({}, "ftp://x/"), "builder error for url (ftp://x/)"},
        {Error::request(url, Cause::timeout, "late"),
         "error sending request for url (https://example.com/a b)"},
        {Error::redirect(url, {}), "error following redirect for url (https://example.com/a b)"},
        {Error::bad_status(url, 404, "Not Found"),
         "HTTP status client error (404 Not Found) for url (https://example.com/a b)"},
        {Error::bad_status(url, 500, "Internal Server Error"),
         "HTTP status server error (500 Internal Server Error) for url (https://example.com/a b)"},
        {Error::body(Cause::timeout, "the cause stays out"), "error decoding response body"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.error.text(), row.text);
    }
}

TEST(FailureText, PhraseIsTheServersWhenItDiffers) {
    EXPECT_EQ(platform::http::status_phrase(404, "Not Found"), "Not Found");
    EXPECT_EQ(platform::http::status_phrase(404, ""), "Not Found");
    EXPECT_EQ(platform::http::status_phrase(404, "Nope"), "Nope");
    EXPECT_EQ(platform::http::status_phrase(503, ""), "Service Unavailable");
    EXPECT_EQ(platform::http::status_phrase(470, ""), "<unknown status code>");
    EXPECT_EQ(platform::http::status_phrase(470, "Custom"), "Custom");
    // Bytes that are not text cannot be shown.
    EXPECT_EQ(platform::http::status_phrase(404, "\xff\xfe"), "Not Found");
}

} // namespace
