#include <map>

#include <gtest/gtest.h>

#include "platform/json/value.h"
#include "platform/webshell/core/page_protocol.h"
#include "platform/webshell/core/spellings.h"

namespace webshell {
namespace {

class TableAssets : public AssetProvider {
public:
    std::map<std::string, std::string, std::less<>> files;
    std::vector<std::pair<std::string, CspHash>> hashes;

    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
        const auto found = files.find(key);
        if (found == files.end())
            return std::nullopt;
        return std::vector<std::uint8_t>(found->second.begin(), found->second.end());
    }
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list() const override {
        return {};
    }
    std::vector<CspHash> csp_hashes(std::string_view key) const override {
        std::vector<CspHash> out;
        for (const auto& [page, hash] : hashes) {
            if (page == key)
                out.push_back(hash);
        }
        return out;
    }
};

std::string text_of(const PageResponse& response) {
    return std::string(response.body.begin(), response.body.end());
}

NonceSource counting_nonces() {
    auto next = std::make_shared<std::uint64_t>(1000);
    return [next] {
        return (*next)++;
    };
}

const std::string base_policy =
    "default-src 'self' ipc: http://ipc.webshell.localhost; img-src 'self' "
    "data:; style-src 'self' 'unsafe-inline'; font-src 'self'";

class PageProtocol : public ::testing::Test {
protected:
    PageProtocol() {
        assets.files = {
            {"/index.html", "INDEX"},
            {"/splash.html", "SPLASH"},
            {"/docs/index.html", "DOCS"},
            {"/a b.css", "spaced"},
            {"/fonts/fonts.css", "@font-face{}"},
            {"/img/pic.png", std::string("\x89PNG\r\n\x1a\nrest", 12)},
            {"/img/fake.png", "not an image"},
            {"/img/really-png.bin", std::string("\x89PNG\r\n\x1a\nrest", 12)},
            {"/data.bin", "x"},
        };
        security.csp = base_policy;
    }
    PageResponse ask(std::string_view path) {
        return answer_page_request(assets, security, path, counting_nonces());
    }

    TableAssets assets;
    SecuritySettings security;
};

TEST_F(PageProtocol, LookUpOrderAndFallbacks) {
    struct Row {
        const char* path;
        const char* body;
    };
    const Row rows[] = {
        {"", "INDEX"},
        {"/", "INDEX"},
        {"/index.html", "INDEX"},
        {"/splash", "SPLASH"},
        {"/splash/", "SPLASH"},
        {"/splash.html", "SPLASH"},
        {"/docs", "DOCS"},
        {"/docs/", "DOCS"},
        {"/Splash.html", "INDEX"},
        {"/missing", "INDEX"},
        {"/a%20b.css", "spaced"},
        {"/%73plash", "SPLASH"},
        {"/%2", "INDEX"},
        {"/fonts/fonts.css", "@font-face{}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const PageResponse response = ask(row.path);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(text_of(response), row.body);
    }
}

TEST_F(PageProtocol, NothingToServeIsNotFound) {
    assets.files.erase("/index.html");
    const PageResponse response = ask("/nothing");
    EXPECT_EQ(response.status, 404);
    EXPECT_TRUE(response.body.empty());
    EXPECT_FALSE(response.content_security_policy.has_value());
}

TEST_F(PageProtocol, PercentDecoding) {
    EXPECT_EQ(percent_decode("a%20b%2Fc%2fd"), "a b/c/d");
    EXPECT_EQ(percent_decode("%"), "%");
    EXPECT_EQ(percent_decode("%4"), "%4");
    EXPECT_EQ(percent_decode("%zz%41"), "%zzA");
    EXPECT_EQ(percent_decode("%C3%A7"), "\xc3\xa7");
}

TEST_F(PageProtocol, MediaTypesFromContentThenExtension) {
    struct Row {
        const char* path;
        const char* media_type;
    };
    const Row rows[] = {
        {"/", "text/html"},
        {"/fonts/fonts.css", "text/css"},
        {"/img/pic.png", "image/png"},
        {"/img/really-png.bin", "image/png"},
        {"/img/fake.png", "image/png"},
        {"/data.bin", "application/octet-stream"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(ask(row.path).media_type, row.media_type);
    }
}

TEST_F(PageProtocol, OnlyPagesGetAPolicy) {
    EXPECT_EQ(ask("/").content_security_policy, base_policy);
    EXPECT_FALSE(ask("/fonts/fonts.css").content_security_policy.has_value());
    EXPECT_FALSE(ask("/img/pic.png").content_security_policy.has_value());
}

TEST_F(PageProtocol, NoncesReplacePlaceholdersAndJoinThePolicy) {
    assets.files["/index.html"] = std::string("<style nonce=\"") + style_nonce_placeholder +
                                  "\"></style><script nonce=\"" + script_nonce_placeholder +
                                  "\"></script><style nonce=\"" + style_nonce_placeholder +
                                  "\"></style>";
    assets.hashes = {{"/index.html", {CspHash::Kind::script, "'sha256-AAA='"}},
                     {"/index.html", {CspHash::Kind::style, "'sha256-SSS='"}}};
    const PageResponse response = ask("/");
    EXPECT_EQ(text_of(response), "<style nonce=\"1001\"></style><script nonce=\"1000\"></script>"
                                 "<style nonce=\"1002\"></style>");
    EXPECT_EQ(
        response.content_security_policy,
        "default-src 'self' ipc: http://ipc.webshell.localhost; img-src 'self' data:; style-src "
        "'self' 'unsafe-inline' 'nonce-1001' 'nonce-1002' 'sha256-SSS='; font-src 'self'; "
        "script-src 'self' 'nonce-1000' 'sha256-AAA='");
}

TEST_F(PageProtocol, LauncherPageShape) {
    // One inline script admitted by hash, one style element by a fresh nonce per response.
    assets.files["/index.html"] =
        std::string("<style nonce=\"") + style_nonce_placeholder + "\"></style><script></script>";
    assets.hashes = {{"/index.html", {CspHash::Kind::script, "'sha256-PAGE='"}}};
    std::uint64_t next = 7;
    const NonceSource nonces = [&next] {
        return next++;
    };
    const PageResponse first = answer_page_request(assets, security, "/", nonces);
    const PageResponse second = answer_page_request(assets, security, "/missing", nonces);
    EXPECT_EQ(
        first.content_security_policy,
        "default-src 'self' ipc: http://ipc.webshell.localhost; img-src 'self' data:; style-src "
        "'self' 'unsafe-inline' 'nonce-7'; font-src 'self'; script-src 'self' "
        "'sha256-PAGE='");
    EXPECT_NE(second.content_security_policy->find("'nonce-8'"), std::string::npos);
    EXPECT_NE(text_of(second).find("nonce=\"8\""), std::string::npos);
}

TEST_F(PageProtocol, ScriptSourcesOnlyWithNoncesOrHashes) {
    assets.hashes = {{"/splash.html", {CspHash::Kind::script, "'sha256-S='"}}};
    EXPECT_EQ(ask("/").content_security_policy->find("script-src"), std::string::npos);
    EXPECT_NE(ask("/splash").content_security_policy->find("script-src 'self' 'sha256-S='"),
              std::string::npos);
}

TEST_F(PageProtocol, ExistingSelfIsNotRepeated) {
    security.csp = "script-src 'self' https://cdn.example; style-src 'none'";
    assets.hashes = {{"/index.html", {CspHash::Kind::script, "'sha256-H='"}},
                     {"/index.html", {CspHash::Kind::style, "'sha256-T='"}}};
    EXPECT_EQ(ask("/").content_security_policy,
              "script-src 'self' https://cdn.example 'sha256-H='; style-src 'none' 'self' "
              "'sha256-T='");
}

TEST_F(PageProtocol, ForbiddenAdditionsLeaveThePolicyAlone) {
    security.forbid_csp_additions = true;
    assets.files["/index.html"] = std::string("<style nonce=\"") + style_nonce_placeholder + "\">";
    assets.hashes = {{"/index.html", {CspHash::Kind::script, "'sha256-H='"}}};
    const PageResponse response = ask("/");
    EXPECT_EQ(response.content_security_policy, base_policy);
    EXPECT_EQ(text_of(response), "<style nonce=\"1000\">");
}

} // namespace
} // namespace webshell

namespace webshell {
namespace {

TEST(Navigation, OnlyThePagesTheShellServes) {
    for (const char* uri :
         {"webshell://localhost/", "webshell://localhost", "webshell://localhost/index.html?x#y",
          "webshell://localhost?x", "webshell://localhost#top", "about:srcdoc"}) {
        SCOPED_TRACE(uri);
        EXPECT_TRUE(navigation_allowed(uri));
    }
    for (const char* uri :
         {"http://127.0.0.1:8080/", "https://murven.com.br/", "http://ipc.webshell.localhost/",
          "webshell://localhost.evil.example/", "webshell://localhost:80/",
          "webshell://localhost@evil/", "webshell://other/", "WEBSHELL://localhost/", "about:blank",
          "data:text/html,x", "blob:webshell://localhost/0", "javascript:1", "file:///etc/passwd",
          ""}) {
        SCOPED_TRACE(uri);
        EXPECT_FALSE(navigation_allowed(uri));
    }
}

TEST(Navigation, TheIpcHostIsBlockedWhateverItsSchemeOrPort) {
    const auto rules = platform::json::parse(ipc_origin_block_rules());
    ASSERT_TRUE(rules.has_value()) << ipc_origin_block_rules();
    EXPECT_EQ(ipc_origin_block_rules(),
              R"([{"trigger":{"url-filter":"^[a-z]+://ipc\\.webshell\\.localhost"},)"
              R"("action":{"type":"block"}}])");
}

} // namespace
} // namespace webshell
