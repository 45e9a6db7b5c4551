// fetch_news and fetch_status against a real loopback HTTPS server standing in for the
// update server.
#include <string>

#include <gtest/gtest.h>

#include "launch/documents.h"
#include "platform/json/value.h"
#include "support/http/environment.h"

namespace murven {
namespace {

using test_support::http::Exchange;
using test_support::http::Headers;
using test_support::http::LoopbackEnvironment;

::testing::Environment* const loopback =
    ::testing::AddGlobalTestEnvironment(new LoopbackEnvironment);

// The commands' client trusts the loopback servers' CA in place of the carried roots.
std::string test_roots() {
    return LoopbackEnvironment::get().ca().certificate_pem();
}

// Serves `body` with `status_line` at a path of its own and fetches it with both commands.
struct Fetched {
    DocumentResult news;
    DocumentResult status;
    std::string url;
};

Fetched fetch_both(const std::string& path, const std::string& status_line, const std::string& body,
                   const Headers& headers = {}) {
    auto& server = LoopbackEnvironment::get().tls();
    server.handle(path, [=](Exchange& exchange) { exchange.respond(status_line, body, headers); });
    const std::string url = server.url(path);
    return {fetch_news(url, test_roots()), fetch_status(url, test_roots()), url};
}

std::string nested_arrays(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

// Latin-1 text in UTF-16, without a mark.
std::string utf16(const std::string& latin1, bool big_endian) {
    std::string out;
    for (const char c : latin1) {
        if (big_endian)
            out += '\0';
        out += c;
        if (!big_endian)
            out += '\0';
    }
    return out;
}

TEST(FetchDocuments, HandTheDocumentOnAsCompactJsonWithKeysInByteOrderAndTheLastDuplicate) {
    struct Case {
        const char* body;
        const char* written;
    };
    const Case cases[] = {
        {"null", "null"},
        {" [] ", "[]"},
        {"42", "42"},
        {R"({"b":1,"a":2,"a":3})", R"({"a":3,"b":1})"},
        {"{\n  \"online\": 318,\n  \"events_next\": [{\"name\": \"Invasão\", \"start\": "
         "1700000000, \"end\": 1700003600}]\n}",
         R"({"events_next":[{"end":1700003600,"name":"Invasão","start":1700000000}],"online":318})"},
        {R"([-5, 18446744073709551615, 1.5, 1e2, "a\u00e9\n"])",
         R"([-5,18446744073709551615,1.5,100.0,"aé\n"])"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto fetched = fetch_both("/doc/" + std::to_string(n++), "200 OK", c.body);
        ASSERT_TRUE(fetched.news) << fetched.news.error();
        ASSERT_TRUE(fetched.status) << fetched.status.error();
        EXPECT_EQ(platform::json::write(*fetched.news), c.written);
        EXPECT_EQ(platform::json::write(*fetched.status), c.written);
    }
}

TEST(FetchNews, DecodesTheBodyByItsBytesNeverByItsDeclaredCharset) {
    struct Case {
        const char* what;
        std::string body;
        std::string title;
    };
    const Case cases[] = {
        {"UTF-8 with accents",
         "{\"title\":\"Not\xC3\xAD"
         "cia\"}",
         "Notícia"},
        {"windows-1252: the byte ED is í",
         "{\"title\":\"Not\xED"
         "cia\"}",
         "Notícia"},
        {"windows-1252: 80 is the euro sign", "{\"title\":\"\x80\"}", "€"},
        {"UTF-16LE after FF FE",
         "\xFF\xFE" + utf16("{\"title\":\"Not\xED"
                            "cia\"}",
                            false),
         "Notícia"},
        {"UTF-16BE after FE FF",
         "\xFE\xFF" + utf16("{\"title\":\"Not\xED"
                            "cia\"}",
                            true),
         "Notícia"},
        {"a UTF-8 mark before invalid UTF-8: the mark goes, each bad byte is U+FFFD",
         "\xEF\xBB\xBF{\"title\":\"a\xFF"
         "b\xC3\"}",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A declared charset that would decode otherwise is ignored.
        const auto fetched = fetch_both("/news/" + std::to_string(n++), "200 OK", c.body,
                                        {{"content-type", "application/json; charset=utf-16"}});
        ASSERT_TRUE(fetched.news) << fetched.news.error();
        EXPECT_EQ(platform::json::write(*fetched.news), R"({"title":")" + c.title + R"("})");
        // The status document is read as UTF-8 only.
        if (c.body.starts_with("{\"title\":\"Not\xC3"))
            EXPECT_TRUE(fetched.status);
        else
            EXPECT_FALSE(fetched.status);
    }
}

TEST(FetchDocuments, NameTheirFaultsEachInItsOwnWay) {
    struct Case {
        const char* what;
        std::string body;
        std::string news_error;
    };
    const Case cases[] = {
        // Valid UTF-8: the mark stays in the text, where JSON does not allow it.
        {"a UTF-8 mark before valid UTF-8", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"an empty body", "", "EOF while parsing a value at line 1 column 1"},
        {"text after the value", "{} x", "trailing characters at line 1 column 4"},
        {"128 levels of arrays", nested_arrays(128),
         "recursion limit exceeded at line 1 column 128"},
        {"a syntax error on line 2", "{\n  \"a\" 1}", "expected `:` at line 2 column 7"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto fetched = fetch_both("/bad/" + std::to_string(n++), "200 OK", c.body);
        ASSERT_FALSE(fetched.news);
        EXPECT_EQ(fetched.news.error(), c.news_error);
        ASSERT_FALSE(fetched.status);
        EXPECT_EQ(fetched.status.error(), "error decoding response body");
    }
}

TEST(FetchDocuments, Accept127LevelsOfNesting) {
    const auto fetched = fetch_both("/deep/127", "200 OK", nested_arrays(127));
    ASSERT_TRUE(fetched.news) << fetched.news.error();
    ASSERT_TRUE(fetched.status) << fetched.status.error();
    EXPECT_EQ(platform::json::write(*fetched.news), nested_arrays(127));
}

TEST(FetchDocuments, RefuseStatusesFrom400To599WithTheClientsTexts) {
    const auto missing = fetch_both("/status/404", "404 Not Found", R"({"a":1})");
    const std::string not_found =
        "HTTP status client error (404 Not Found) for url (" + missing.url + ")";
    EXPECT_EQ(missing.news.error(), not_found);
    EXPECT_EQ(missing.status.error(), not_found);

    const auto busy = fetch_both("/status/503", "503 Service Unavailable", R"({"a":1})");
    const std::string unavailable =
        "HTTP status server error (503 Service Unavailable) for url (" + busy.url + ")";
    EXPECT_EQ(busy.news.error(), unavailable);
    EXPECT_EQ(busy.status.error(), unavailable);
}

TEST(FetchDocuments, ReadTheBodyOfEveryOtherStatus) {
    const auto not_modified = fetch_both("/status/304", "304 Not Modified", "");
    EXPECT_EQ(not_modified.news.error(), "EOF while parsing a value at line 1 column 1");
    EXPECT_EQ(not_modified.status.error(), "error decoding response body");

    const auto odd = fetch_both("/status/600", "600 Odd", "[1]");
    ASSERT_TRUE(odd.news) << odd.news.error();
    EXPECT_EQ(platform::json::write(*odd.news), "[1]");
    ASSERT_TRUE(odd.status) << odd.status.error();
}

TEST(FetchDocuments, ABodyCutShortIsADecodingError) {
    auto& server = LoopbackEnvironment::get().tls();
    server.handle("/cut", [](Exchange& exchange) {
        exchange.send_head("200 OK", {{"content-length", "400"}});
        exchange.send(R"({"online":)");
        exchange.close_connection();
    });
    EXPECT_EQ(fetch_news(server.url("/cut"), test_roots()).error(), "error decoding response body");
    EXPECT_EQ(fetch_status(server.url("/cut"), test_roots()).error(),
              "error decoding response body");
}

TEST(FetchDocuments, AServerThatCannotBeReachedIsASendingError) {
    // The silent server's port, once it is shut, refuses; an unused loopback port does too.
    const std::string url = "https://127.0.0.1:1/client/launcher/news.json";
    EXPECT_EQ(fetch_news(url, test_roots()).error(), "error sending request for url (" + url + ")");
    EXPECT_EQ(fetch_status(url, test_roots()).error(),
              "error sending request for url (" + url + ")");
}

TEST(DocumentAddresses, AreFixedOnTheCompiledInOrigin) {
    EXPECT_EQ(NEWS_URL, std::string(settings::update_origin) + "/client/launcher/news.json");
    EXPECT_EQ(STATUS_URL, std::string(settings::update_origin) + "/client/launcher/status.json");
}

} // namespace
} // namespace murven
