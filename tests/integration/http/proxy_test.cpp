// Requests through the loopback proxy, chosen by the settings the environment gives.
#include <cctype>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fixture.h"
#include "support/http/socket.h"
#include "support/os/env.h"

namespace http_tests {
namespace {

using platform::http::ProxySettings;
using test_support::http::respond_with;
using test_support::os::set_env;
using test_support::os::unset_env;

class Proxies : public ::testing::Test {
protected:
    void SetUp() override { servers().proxy().clear(); }

    std::vector<std::string> proxied_targets() const {
        std::vector<std::string> targets;
        for (const auto& request : servers().proxy().requests())
            targets.push_back(request.method + " " + request.target);
        return targets;
    }

    std::string fetch(const ProxySettings& proxies, const std::string& url) {
        ClientSettings settings = loopback_settings();
        settings.proxies = proxies;
        auto response = make_client(settings).get(url);
        if (!response)
            return response.error().text();
        return response->read_all().value_or("body failed");
    }
};

TEST_F(Proxies, HttpsGoesThroughAllProxyInATunnel) {
    auto& server = servers().tls();
    const std::string path = unique_path();
    server.handle(path, respond_with("200 OK", "tunnelled"));
    ProxySettings proxies;
    proxies.all = servers().proxy().address();
    EXPECT_EQ(fetch(proxies, server.url(path)), "tunnelled");
    EXPECT_EQ(proxied_targets(),
              std::vector<std::string>{"CONNECT 127.0.0.1:" + std::to_string(server.port())});
}

TEST_F(Proxies, HttpGoesThroughHttpProxyInAbsoluteForm) {
    auto& server = servers().plain();
    const std::string path = unique_path();
    server.handle(path, respond_with("200 OK", "forwarded"));
    ProxySettings proxies;
    proxies.http = "127.0.0.1:" + std::to_string(servers().proxy().port()); // no scheme
    proxies.https = "http://127.0.0.1:1";                                   // not for http
    EXPECT_EQ(fetch(proxies, server.url(path)), "forwarded");
    EXPECT_EQ(proxied_targets(), std::vector<std::string>{"GET " + server.url(path)});
    // A forwarded request carries the same headers as a direct one, nothing for the proxy.
    const auto requests = servers().proxy().requests();
    ASSERT_EQ(requests.size(), 1u);
    std::set<std::string> names;
    for (const auto& [name, value] : requests[0].headers) {
        std::string lowered = name;
        for (char& c : lowered)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        names.insert(lowered);
    }
    EXPECT_EQ(names, (std::set<std::string>{"host", "user-agent", "accept"}));
}

// A proxy that cannot open the tunnel is part of setting up the connection, which the
// download stage words apart from other failures.
TEST_F(Proxies, RefusedTunnelIsAConnectFailure) {
    std::uint16_t port = 0;
    const int fd = test_support::http::listen_on_loopback(port);
    test_support::http::net::close_socket(fd); // nothing listens there now: the proxy answers 502
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/x";
    ClientSettings settings = loopback_settings();
    settings.proxies.https = servers().proxy().address();
    auto response = make_client(settings).get(url);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().text(), "error sending request for url (" + url + ")");
    EXPECT_TRUE(response.error().is_connect_failure()) << response.error().detail;
    EXPECT_EQ(proxied_targets().size(), 1u);
}

// A proxy that takes the CONNECT and then resets the connection without an answer failed
// while the connection was being set up, like one that refuses the tunnel.
TEST_F(Proxies, ResetAfterConnectIsAConnectFailure) {
    std::uint16_t port = 0;
    const int listening = test_support::http::listen_on_loopback(port);
    ASSERT_GE(listening, 0);
    std::string received;
    std::thread proxy([&] {
        const int fd = test_support::http::net::accept_connection(listening);
        if (fd < 0)
            return;
        char buffer[4096];
        while (received.find("\r\n\r\n") == std::string::npos) {
            const long got = test_support::http::net::receive_some(fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(got));
        }
        test_support::http::net::reset_connection(fd);
    });
    const std::string url = servers().tls().url(unique_path());
    ClientSettings settings = loopback_settings();
    settings.proxies.https = "http://127.0.0.1:" + std::to_string(port);
    auto response = make_client(settings).get(url);
    proxy.join();
    test_support::http::net::close_socket(listening);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().text(), "error sending request for url (" + url + ")");
    EXPECT_TRUE(response.error().is_connect_failure()) << response.error().detail;
    EXPECT_FALSE(response.error().is_timeout());
    EXPECT_EQ(received.substr(0, 8), "CONNECT ");
}

TEST_F(Proxies, UnusableOwnProxyFallsBackToAllProxy) {
    auto& server = servers().plain();
    const std::string path = unique_path();
    server.handle(path, respond_with("200 OK", "fallback"));
    ProxySettings proxies;
    proxies.http = "::not a proxy::";
    proxies.all = servers().proxy().address();
    EXPECT_EQ(fetch(proxies, server.url(path)), "fallback");
    EXPECT_EQ(proxied_targets().size(), 1u);
}

TEST_F(Proxies, NoProxyAndDisabledGoDirect) {
    auto& server = servers().tls();
    const std::string path = unique_path();
    server.handle(path, respond_with("200 OK", "direct"));
    ProxySettings listed;
    listed.https = servers().proxy().address();
    listed.no_proxy = "example.com, 127.0.0.1";
    EXPECT_EQ(fetch(listed, server.url(path)), "direct");
    ProxySettings disabled;
    disabled.disabled = true;
    disabled.https = servers().proxy().address();
    disabled.all = servers().proxy().address();
    EXPECT_EQ(fetch(disabled, server.url(path)), "direct");
    EXPECT_TRUE(proxied_targets().empty());
}

// The whole road from the process environment, as the program builds its client.
TEST_F(Proxies, EnvironmentDecidesWhenTheClientIsBuilt) {
    auto& plain = servers().plain();
    auto& tls = servers().tls();
    const std::string path = unique_path();
    plain.handle(path, respond_with("200 OK", "plain"));
    tls.handle(path, respond_with("200 OK", "tls"));
    const std::string proxy = servers().proxy().address();
    for (const char* name : {"ALL_PROXY", "all_proxy", "HTTP_PROXY", "http_proxy", "HTTPS_PROXY",
                             "https_proxy", "NO_PROXY", "no_proxy", "REQUEST_METHOD"})
        unset_env(name);

    // HTTP_PROXY present but empty: http_proxy is not looked at, and nothing else is set.
    // (Windows has one variable for both names.)
    if (!test_support::os::env_names_ignore_case()) {
        set_env("HTTP_PROXY", "");
        set_env("http_proxy", proxy);
        EXPECT_EQ(fetch(platform::http::proxies_from_environment(), plain.url(path)), "plain");
        EXPECT_TRUE(proxied_targets().empty());
    }

    // REQUEST_METHOD turns every proxy off.
    set_env("HTTPS_PROXY", proxy);
    set_env("REQUEST_METHOD", "GET");
    EXPECT_EQ(fetch(platform::http::proxies_from_environment(), tls.url(path)), "tls");
    EXPECT_TRUE(proxied_targets().empty());

    unset_env("REQUEST_METHOD");
    EXPECT_EQ(fetch(platform::http::proxies_from_environment(), tls.url(path)), "tls");
    EXPECT_EQ(proxied_targets().size(), 1u);

    for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY"})
        unset_env(name);
}

} // namespace
} // namespace http_tests
