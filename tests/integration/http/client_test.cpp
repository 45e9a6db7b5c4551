// The client's requests, answers and failures against the loopback servers.
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/http/carried_roots.h"
#include "support/http/socket.h"
#include "support/http/stream.h"

namespace http_tests {
namespace {

using platform::http::Cause;
using platform::http::FailureKind;
using test_support::http::Exchange;
using test_support::http::respond_with;

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST(Client, SendsOnlyHostUserAgentAndAcceptAndKeepsNoCookies) {
    auto& server = servers().plain();
    const std::string path = unique_path();
    server.handle(path, respond_with("200 OK", "first", {{"set-cookie", "session=1; Path=/"}}));
    const Client client = loopback_client();
    for (int i = 0; i < 2; ++i) {
        auto response = client.get(server.url(path));
        ASSERT_TRUE(response) << response.error().text();
        ASSERT_TRUE(response->read_all());
    }
    const auto requests = server.requests_for(path);
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        std::set<std::string> names;
        for (const auto& [name, value] : request.headers)
            names.insert(lower(name));
        EXPECT_EQ(names, (std::set<std::string>{"host", "user-agent", "accept"}));
        EXPECT_EQ(request.header("accept"), "*/*");
        EXPECT_EQ(request.header("user-agent"), "Loopback-Test/1.0");
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.version, "HTTP/1.1");
    }
}

TEST(Client, ReadsHeadAndWholeBody) {
    auto& server = servers().plain();
    const std::string path = unique_path();
    const std::string body(300'000, 'x');
    server.handle(path, respond_with("200 OK", body, {{"X-Thing", "value"}}));
    auto response = loopback_client().get(server.url(path));
    ASSERT_TRUE(response) << response.error().text();
    EXPECT_EQ(response->head().status, 200);
    EXPECT_EQ(response->head().reason, "OK");
    EXPECT_EQ(response->head().header("x-thing"), "value");
    EXPECT_EQ(response->head().url, server.url(path));
    EXPECT_TRUE(response->head().check_status());
    auto all = response->read_all();
    ASSERT_TRUE(all);
    EXPECT_EQ(*all, body);
}

TEST(Client, DeliversGzipBodyAsSent) {
    auto& server = servers().plain();
    const std::string path = unique_path();
    // "hello\n" compressed by gzip: the client must neither ask for nor undo compression.
    const std::string gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\xe7"
                           "\x02\x00\x20\x30\x3a\x36\x06\x00\x00\x00",
                           26);
    server.handle(path, respond_with("200 OK", gzip, {{"content-encoding", "gzip"}}));
    auto response = loopback_client().get(server.url(path));
    ASSERT_TRUE(response) << response.error().text();
    EXPECT_EQ(response->read_all().value(), gzip);
    EXPECT_FALSE(server.requests_for(path).at(0).header("accept-encoding"));
}

TEST(Client, ReceivesChunkedBodyInPieces) {
    auto& server = servers().plain();
    const std::string path = unique_path();
    server.handle(path, [](Exchange& exchange) {
        exchange.send_head("200 OK", {{"transfer-encoding", "chunked"}});
        for (int i = 0; i < 3; ++i) {
            exchange.send_chunk("piece" + std::to_string(i));
            exchange.pause(50ms);
        }
        exchange.send_chunk("");
    });
    auto response = loopback_client().get(server.url(path));
    ASSERT_TRUE(response);
    std::string body;
    int pieces = 0;
    while (true) {
        auto chunk = response->next_chunk();
        ASSERT_TRUE(chunk) << chunk.error().text();
        if (chunk->empty())
            break;
        body += *chunk;
        pieces += 1;
    }
    EXPECT_EQ(body, "piece0piece1piece2");
    EXPECT_GE(pieces, 2);
    // The end stays the end.
    EXPECT_EQ(response->next_chunk().value(), "");
}

struct StatusCase {
    std::string status_line; // after "HTTP/1.1 "
    int status;
    std::string expected; // "" = no failure
};

class StatusCheck : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusCheck, NamesCodeAndPhrase) {
    auto& server = servers().plain();
    const std::string path = unique_path();
    server.handle(path, respond_with(GetParam().status_line, "body"));
    auto response = loopback_client().get(server.url(path));
    ASSERT_TRUE(response) << response.error().text();
    EXPECT_EQ(response->head().status, GetParam().status);
    const auto checked = response->head().check_status();
    if (GetParam().expected.empty()) {
        EXPECT_TRUE(checked);
        return;
    }
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().kind, FailureKind::status);
    EXPECT_EQ(checked.error().text(), GetParam().expected + " for url (" + server.url(path) + ")");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StatusCheck,
    ::testing::Values(
        StatusCase{"404 Not Found", 404, "HTTP status client error (404 Not Found)"},
        StatusCase{"404 Nope", 404, "HTTP status client error (404 Nope)"},
        StatusCase{"404", 404, "HTTP status client error (404 Not Found)"},
        StatusCase{"400 Bad Request", 400, "HTTP status client error (400 Bad Request)"},
        StatusCase{"499 Closed", 499, "HTTP status client error (499 Closed)"},
        StatusCase{"499", 499, "HTTP status client error (499 <unknown status code>)"},
        StatusCase{"503 Service Unavailable", 503,
                   "HTTP status server error (503 Service Unavailable)"},
        StatusCase{"503 Down For Maintenance", 503,
                   "HTTP status server error (503 Down For Maintenance)"},
        StatusCase{"599", 599, "HTTP status server error (599 <unknown status code>)"},
        StatusCase{"200 OK", 200, ""}, StatusCase{"304 Not Modified", 304, ""},
        StatusCase{"399 Odd", 399, ""}, StatusCase{"600 Beyond", 600, ""},
        // Slightly malformed lines are read as curl reads them, so that an error page is
        // never taken for content.
        StatusCase{" 404 Not Found", 404, "HTTP status client error (404 Not Found)"},
        StatusCase{"404\tNot Found", 404, "HTTP status client error (404 Not Found)"},
        StatusCase{"500Oops", 500, "HTTP status server error (500 Oops)"},
        StatusCase{"200OK", 200, ""}));

TEST(Redirects, TenAreFollowedTheEleventhFails) {
    auto& server = servers().plain();
    const std::string prefix = unique_path("/");
    server.handle_prefix(prefix, test_support::http::redirect_countdown(prefix, "arrived"));
    const Client client = loopback_client();

    auto ten = client.get(server.url(prefix + "10"));
    ASSERT_TRUE(ten) << ten.error().text();
    EXPECT_EQ(ten->head().url, server.url(prefix + "0"));
    EXPECT_EQ(ten->read_all().value(), "arrived");

    auto eleven = client.get(server.url(prefix + "11"));
    ASSERT_FALSE(eleven);
    EXPECT_EQ(eleven.error().kind, FailureKind::redirect);
    // The address whose answer was the redirect too many.
    EXPECT_EQ(eleven.error().text(),
              "error following redirect for url (" + server.url(prefix + "1") + ")");
}

TEST(Redirects, ToAnotherSchemeIsABuilderError) {
    auto& server = servers().plain();
    const std::string path = unique_path();
    server.handle(path + "/ftp",
                  respond_with("301 Moved Permanently", "", {{"location", "ftp://x/y"}}));
    server.handle(path + "/mail",
                  respond_with("302 Found", "", {{"location", "mailto:someone@example.com"}}));
    const struct {
        std::string path;
        std::string text;
    } rows[] = {
        {path + "/ftp", "builder error for url (ftp://x/y)"},
        {path + "/mail", "builder error for url (mailto:someone@example.com)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        auto response = loopback_client().get(server.url(row.path));
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().text(), row.text);
    }
}

TEST(Redirects, WithoutLocationIsTheResponse) {
    auto& server = servers().plain();
    const std::string path = unique_path();
    server.handle(path, respond_with("302 Found", "no target"));
    auto response = loopback_client().get(server.url(path));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->head().status, 302);
    EXPECT_EQ(response->read_all().value(), "no target");
}

TEST(Redirects, AreFollowedAtTheirHeadWhateverTheirBodyDoes) {
    auto& server = servers().plain();
    const std::string path = unique_path();
    // A redirect whose announced body stalls past the read limit, then one that announces
    // an empty body and keeps its connection for the next hop.
    server.handle(path + "/stalled", [&](Exchange& exchange) {
        exchange.send_head("302 Found", {{"location", path + "/empty"}, {"content-length", "100"}});
        exchange.send("partial");
        exchange.pause(2500ms);
        exchange.close_connection();
    });
    server.handle(path + "/empty",
                  respond_with("301 Moved Permanently", "", {{"location", path + "/end"}}));
    server.handle(path + "/end", respond_with("200 OK", "arrived"));
    auto response = loopback_client(1s).get(server.url(path + "/stalled"));
    ASSERT_TRUE(response) << response.error().text() << " " << response.error().detail;
    EXPECT_EQ(response->head().url, server.url(path + "/end"));
    EXPECT_EQ(response->read_all().value(), "arrived");
    const auto empty = server.requests_for(path + "/empty");
    const auto end = server.requests_for(path + "/end");
    ASSERT_EQ(empty.size(), 1u);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_NE(server.requests_for(path + "/stalled").at(0).connection, empty[0].connection);
    EXPECT_EQ(empty[0].connection, end[0].connection);
}

TEST(Redirects, ShareOneReadPeriod) {
    // Three hops of 400 ms each stay under a 1 s limit one by one, not together.
    auto& server = servers().plain();
    const std::string prefix = unique_path("/");
    const auto countdown = test_support::http::redirect_countdown(prefix, "arrived");
    server.handle_prefix(prefix, [countdown](Exchange& exchange) {
        exchange.pause(400ms);
        countdown(exchange);
    });
    auto response = loopback_client(1s).get(server.url(prefix + "3"));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, FailureKind::request);
    EXPECT_TRUE(response.error().is_timeout());
}

TEST(Addresses, UnusableOnesAreBuilderErrors) {
    const Client client = loopback_client();
    const struct {
        std::string url;
        std::string text;
    } rows[] = {
        {"not an address", "builder error"},
        {"/relative/path", "builder error"},
        {"ftp://example.com/file", "builder error for url (ftp://example.com/file)"},
        {"file:///etc/passwd", "builder error for url (file:///etc/passwd)"},
        {"MailTo:someone@example.com", "builder error for url (mailto:someone@example.com)"},
        {"data:text/plain,x", "builder error for url (data:text/plain,x)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        auto response = client.get(row.url);
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().kind, FailureKind::builder);
        EXPECT_EQ(response.error().text(), row.text);
    }
}

TEST(Failures, RefusedConnectionIsAConnectFailure) {
    std::uint16_t port = 0;
    const int fd = test_support::http::listen_on_loopback(port);
    test_support::http::net::close_socket(fd); // nothing listens there now
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
    auto response = loopback_client().get(url);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().text(), "error sending request for url (" + url + ")");
    EXPECT_TRUE(response.error().is_connect_failure());
    EXPECT_FALSE(response.error().is_timeout());
}

// Closed once the connection was set up (after the TLS handshake on https): not a failure
// to connect.
TEST(Failures, ClosedBeforeAnswerIsASendingError) {
    for (auto* server : {&servers().plain(), &servers().tls()}) {
        SCOPED_TRACE(server->origin());
        const std::string path = unique_path();
        server->handle(path, [](Exchange& exchange) { exchange.close_connection(); });
        auto response = loopback_client().get(server->url(path));
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().text(),
                  "error sending request for url (" + server->url(path) + ")");
        EXPECT_EQ(response.error().cause, Cause::other);
    }
}

TEST(Failures, CutBodyIsADecodingError) {
    auto& server = servers().plain();
    const std::string length_path = unique_path("/length");
    server.handle(length_path, [](Exchange& exchange) {
        exchange.send_head("200 OK", {{"content-length", "1000"}});
        exchange.send(std::string(500, 'a'));
        exchange.close_connection();
    });
    const std::string chunked_path = unique_path("/chunked");
    server.handle(chunked_path, [](Exchange& exchange) {
        exchange.send_head("200 OK", {{"transfer-encoding", "chunked"}});
        exchange.send_chunk(std::string(500, 'a'));
        exchange.close_connection();
    });
    for (const auto& path : {length_path, chunked_path}) {
        SCOPED_TRACE(path);
        auto response = loopback_client().get(server.url(path));
        ASSERT_TRUE(response) << response.error().text();
        auto body = response->read_all();
        ASSERT_FALSE(body);
        EXPECT_EQ(body.error().text(), "error decoding response body");
        EXPECT_EQ(body.error().kind, FailureKind::body);
        EXPECT_FALSE(body.error().is_timeout());
    }
}

TEST(Timeouts, LateHeadFailsAsTimeout) {
    auto& server = servers().plain();
    const std::string path = unique_path();
    server.handle(path, [](Exchange& exchange) {
        exchange.pause(1500ms);
        exchange.respond("200 OK", "late");
    });
    auto response = loopback_client(1s).get(server.url(path));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().text(), "error sending request for url (" + server.url(path) + ")");
    EXPECT_TRUE(response.error().is_timeout());
}

TEST(Timeouts, ChunkGapFailsAsTimeoutButSlowSteadyBodyArrives) {
    auto& server = servers().plain();
    const auto pacing = [](std::chrono::milliseconds gap, int pieces) {
        return [=](Exchange& exchange) {
            exchange.send_head("200 OK", {{"transfer-encoding", "chunked"}});
            for (int i = 0; i < pieces; ++i) {
                exchange.send_chunk("piece");
                exchange.pause(gap);
            }
            exchange.send_chunk("");
        };
    };
    const std::string steady = unique_path("/steady");
    const std::string stalled = unique_path("/stalled");
    // Six gaps of 600 ms: more than the 1 s limit in all, never in one wait.
    server.handle(steady, pacing(600ms, 6));
    server.handle(stalled, pacing(1500ms, 2));
    const Client client = loopback_client(1s);

    auto whole = client.get(server.url(steady));
    ASSERT_TRUE(whole);
    auto body = whole->read_all();
    ASSERT_TRUE(body) << body.error().text();
    EXPECT_EQ(*body, "piecepiecepiecepiecepiecepiece");

    auto broken = client.get(server.url(stalled));
    ASSERT_TRUE(broken);
    auto first = broken->next_chunk();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "piece");
    auto second = broken->next_chunk();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text(), "error decoding response body");
    EXPECT_TRUE(second.error().is_timeout());
}

TEST(Timeouts, ReaderTimeBetweenChunksDoesNotCount) {
    auto& server = servers().plain();
    const std::string path = unique_path();
    server.handle(path, [](Exchange& exchange) {
        exchange.send_head("200 OK", {{"transfer-encoding", "chunked"}});
        exchange.send_chunk("one");
        exchange.pause(200ms);
        exchange.send_chunk("two");
        exchange.send_chunk("");
    });
    auto response = loopback_client(1s).get(server.url(path));
    ASSERT_TRUE(response);
    // The reader is away three times as long as the limit, before and between pieces.
    std::this_thread::sleep_for(1500ms);
    std::string body;
    while (true) {
        auto chunk = response->next_chunk();
        ASSERT_TRUE(chunk) << chunk.error().text();
        if (chunk->empty())
            break;
        body += *chunk;
        std::this_thread::sleep_for(1500ms);
    }
    EXPECT_EQ(body, "onetwo");
}

TEST(Connections, IdleConnectionIsReused) {
    auto& server = servers().plain();
    const std::string path = unique_path();
    server.handle(path, respond_with("200 OK", "again"));
    const Client client = loopback_client();
    const Client copy = client;
    for (const Client* user : {&client, &copy, &client}) {
        auto response = user->get(server.url(path));
        ASSERT_TRUE(response);
        ASSERT_TRUE(response->read_all());
    }
    // A streamed download after them takes the same idle connection.
    struct Drain : platform::http::StreamHandler {
        platform::http::Flow on_head(const platform::http::ResponseHead&) override {
            return platform::http::Flow::proceed;
        }
        platform::http::Flow on_chunk(std::string_view) override {
            return platform::http::Flow::proceed;
        }
        void on_finish(platform::Expected<void, platform::http::Error>) override {}
    } drain;
    platform::http::StreamLoop loop(client);
    loop.start(server.url(path), drain);
    loop.run();

    const auto requests = server.requests_for(path);
    ASSERT_EQ(requests.size(), 4u);
    for (const auto& request : requests)
        EXPECT_EQ(request.connection, requests[0].connection);
}

TEST(Connections, CopiesWorkFromManyThreadsAtOnce) {
    auto& server = servers().tls();
    const std::string path = unique_path();
    server.handle(path, respond_with("200 OK", std::string(20'000, 'z')));
    const Client client = loopback_client();
    std::vector<std::thread> threads;
    threads.reserve(6);
    std::atomic<int> good{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, copy = client] {
            for (int i = 0; i < 10; ++i) {
                auto response = copy.get(server.url(path));
                if (response && response->read_all().value_or("").size() == 20'000)
                    good += 1;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(good.load(), 60);
}

TEST(Tls, OffersOnlyHttp11AndNamesTheServer) {
    auto& server = servers().tls();
    const std::string path = unique_path();
    server.handle(path, respond_with("200 OK", "secure"));
    const std::string url =
        "https://localhost:" + std::to_string(server.port()) + path; // the name goes in SNI
    auto response = loopback_client().get(url);
    ASSERT_TRUE(response) << response.error().text() << " / " << response.error().detail;
    EXPECT_EQ(response->read_all().value(), "secure");
    const auto request = server.requests_for(path).at(0);
    EXPECT_EQ(request.alpn_offered, std::vector<std::string>{"http/1.1"});
    EXPECT_EQ(request.server_name, "localhost");
}

TEST(Tls, Tls12ServerIsAccepted) {
    auto& server = servers().tls12();
    const std::string path = unique_path();
    server.handle(path, respond_with("200 OK", "older"));
    auto response = loopback_client().get(server.url(path));
    ASSERT_TRUE(response) << response.error().detail;
    EXPECT_EQ(response->read_all().value(), "older");
}

TEST(Tls, CertificateOutsideTheRootsFails) {
    auto& server = servers().untrusted_tls();
    const std::string path = unique_path();
    server.handle(path, respond_with("200 OK", "should not arrive"));
    auto response = loopback_client().get(server.url(path));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().text(), "error sending request for url (" + server.url(path) + ")");
    EXPECT_TRUE(response.error().is_connect_failure());
    EXPECT_TRUE(server.requests_for(path).empty());
}

TEST(Tls, CertificateForAnotherHostFails) {
    auto& server = servers().wrong_name_tls();
    const std::string path = unique_path();
    server.handle(path, respond_with("200 OK", "should not arrive"));
    auto response = loopback_client().get(server.url(path));
    ASSERT_FALSE(response);
    EXPECT_TRUE(response.error().is_connect_failure()) << response.error().detail;
    EXPECT_TRUE(server.requests_for(path).empty());
}

// The roots are parsed once per client and the store is shared by all of its connections:
// every new connection, on any thread, is still checked against all of them.
TEST(Tls, EveryNewConnectionOfEveryCopyChecksTheSharedRoots) {
    auto& server = servers().tls();
    const std::string path = unique_path();
    server.handle(path, [](Exchange& exchange) {
        exchange.respond("200 OK", "checked");
        exchange.close_connection(); // the next request needs a new handshake
    });
    ClientSettings settings = loopback_settings();
    settings.root_certificates =
        std::string(platform::http::carried_roots()) + servers().ca().certificate_pem();
    const Client client = make_client(settings);
    std::vector<std::thread> threads;
    threads.reserve(4);
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, copy = client] {
            for (int i = 0; i < 3; ++i) {
                auto response = copy.get(server.url(path));
                if (response && response->read_all().value_or("") == "checked")
                    good += 1;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(good.load(), 12);
    std::set<int> connections;
    for (const auto& request : server.requests_for(path))
        connections.insert(request.connection);
    EXPECT_EQ(connections.size(), 12u);

    auto& untrusted = servers().untrusted_tls();
    untrusted.handle(path, respond_with("200 OK", "should not arrive"));
    for (int i = 0; i < 2; ++i) {
        auto refused = client.get(untrusted.url(path));
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().is_connect_failure());
    }
    EXPECT_TRUE(untrusted.requests_for(path).empty());
}

TEST(Builder, RootsWithoutCertificatesAreABuilderError) {
    ClientSettings settings = loopback_settings();
    settings.root_certificates = "not a certificate";
    auto client = Client::create(settings);
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().text(), "builder error");
}

} // namespace
} // namespace http_tests
