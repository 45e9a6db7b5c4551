// The texts of the client's failures.
#include <gtest/gtest.h>

#include "platform/http/error.h"

namespace {

using platform::http::Cause;
using platform::http::Error;
using platform::http::FailureKind;

TEST(FailureText, EachKindReadsAsItsText) {
    const std::string url = "https://example.com/a b";
    const struct {
        Error error;
        std::string text;
    } rows[] = {
        {{FailureKind::builder, Cause::other, {}, {}, 0, {}}, "builder error"},
        {{FailureKind::builder, Cause::other, "ftp://x/", {}, 0, {}},
         "builder error for url (ftp://x/)"},
        {{FailureKind::request, Cause::timeout, url, "late", 0, {}},
         "error sending request for url (https://example.com/a b)"},
        {{FailureKind::redirect, Cause::other, url, {}, 0, {}},
         "error following redirect for url (https://example.com/a b)"},
        {{FailureKind::status, Cause::other, url, {}, 404, "Not Found"},
         "HTTP status client error (404 Not Found) for url (https://example.com/a b)"},
        {{FailureKind::status, Cause::other, url, {}, 500, "Internal Server Error"},
         "HTTP status server error (500 Internal Server Error) for url (https://example.com/a b)"},
        {{FailureKind::body, Cause::timeout, {}, "the cause stays out", 0, {}},
         "error decoding response body"},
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
