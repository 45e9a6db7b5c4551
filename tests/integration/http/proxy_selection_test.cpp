// Which proxy settings the environment gives, and which proxy an address uses.
#include <map>

#include <gtest/gtest.h>

#include "platform/http/proxy.h"

namespace {

using platform::http::ProxySettings;
using platform::os::EnvLookup;
using platform::os::EnvState;

// An environment of present variables; a name mapped to nullopt is present but not Unicode.
using FakeEnvironment = std::map<std::string, std::optional<std::string>>;

ProxySettings select(const FakeEnvironment& environment) {
    return platform::http::proxies_from([&](std::string_view name) -> EnvLookup {
        const auto found = environment.find(std::string(name));
        if (found == environment.end())
            return {};
        if (!found->second)
            return {EnvState::not_unicode, {}};
        return {EnvState::present, *found->second};
    });
}

TEST(ProxySelection, UpperCaseFirstThenLowerCase) {
    const struct {
        const char* what;
        FakeEnvironment environment;
        std::string http;
    } rows[] = {
        {"upper only", {{"HTTP_PROXY", "http://upper:1"}}, "http://upper:1"},
        {"lower only", {{"http_proxy", "http://lower:1"}}, "http://lower:1"},
        {"both",
         {{"HTTP_PROXY", "http://upper:1"}, {"http_proxy", "http://lower:1"}},
         "http://upper:1"},
        {"upper empty wins", {{"HTTP_PROXY", ""}, {"http_proxy", "http://lower:1"}}, ""},
        {"upper not unicode",
         {{"HTTP_PROXY", std::nullopt}, {"http_proxy", "http://lower:1"}},
         "http://lower:1"},
        {"neither", {}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(select(row.environment).http, row.http);
    }
}

TEST(ProxySelection, RequestMethodDisablesEveryProxy) {
    for (const std::string value : {"", "GET"}) {
        const ProxySettings settings = select({{"REQUEST_METHOD", value},
                                               {"HTTPS_PROXY", "http://proxy:1"},
                                               {"ALL_PROXY", "http://proxy:2"}});
        EXPECT_TRUE(settings.disabled);
        EXPECT_EQ(platform::http::proxy_for(settings, "https"), "");
        EXPECT_EQ(platform::http::proxy_for(settings, "http"), "");
    }
}

TEST(ProxySelection, EachSchemeUsesItsOwnThenAllProxy) {
    const struct {
        const char* what;
        FakeEnvironment environment;
        std::string for_http;
        std::string for_https;
    } rows[] = {
        {"own ones",
         {{"HTTP_PROXY", "http://h:1"}, {"HTTPS_PROXY", "http://s:2"}},
         "http://h:1/",
         "http://s:2/"},
        {"all only", {{"ALL_PROXY", "http://a:3"}}, "http://a:3/", "http://a:3/"},
        {"https absent, all set",
         {{"HTTP_PROXY", "http://h:1"}, {"ALL_PROXY", "http://a:3"}},
         "http://h:1/",
         "http://a:3/"},
        {"own unusable",
         {{"HTTPS_PROXY", "bogus://x:1"}, {"ALL_PROXY", "socks5h://a:3"}},
         "socks5h://a:3/",
         "socks5h://a:3/"},
        {"empty upper, all set",
         {{"HTTP_PROXY", ""}, {"http_proxy", "http://l:1"}, {"ALL_PROXY", "a:3"}},
         "http://a:3/",
         "http://a:3/"},
        {"bare host and port",
         {{"HTTP_PROXY", "proxy.local:8080"}},
         "http://proxy.local:8080/",
         ""},
        {"nothing usable", {{"HTTP_PROXY", "has space:1"}, {"ALL_PROXY", ""}}, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const ProxySettings settings = select(row.environment);
        EXPECT_EQ(platform::http::proxy_for(settings, "http"), row.for_http);
        EXPECT_EQ(platform::http::proxy_for(settings, "https"), row.for_https);
    }
}

TEST(ProxySelection, NoProxyIsTakenLikeTheOthers) {
    EXPECT_EQ(select({{"no_proxy", "localhost,.internal"}}).no_proxy, "localhost,.internal");
    EXPECT_EQ(select({{"NO_PROXY", ""}, {"no_proxy", "x"}}).no_proxy, "");
}

} // namespace
