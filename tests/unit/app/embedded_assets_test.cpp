#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "app/app_context.h"
#include "app/embedded_assets.h"
#include "fixture_assets.h"
#include "generate.h"
#include "inline_script.h"
#include "murven/settings.h"
#include "platform/webshell/core/page_protocol.h"
#include "platform/webshell/core/spellings.h"

namespace murven {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string text_of(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The keys a folder yields: every regular file, hidden ones left out.
std::map<std::string, fs::path> files_below(const fs::path& root) {
    std::map<std::string, fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path relative = entry.path().lexically_relative(root);
        bool hidden = false;
        for (const auto& part : relative)
            hidden = hidden || part.string().starts_with(".");
        if (hidden || !entry.is_regular_file())
            continue;
        out.emplace("/" + relative.generic_string(), entry.path());
    }
    return out;
}

// What must hold for the tables of any folder: every file is there under its key and
// decompresses to its exact bytes, identical files share one stored stream, and every
// page carries the hash of its one inline script.
void expect_tables_match_folder(
    const assets::AssetTable& table, const assets::PageScriptHashes& hashes, const fs::path& root,
    const std::vector<std::pair<std::string, std::string>>& defines = {}) {
    const auto files = files_below(root);
    EXPECT_EQ(table.size(), files.size());
    const auto provider = asset_provider(table, hashes);
    std::map<Bytes, const std::uint8_t*> stream_of_content;
    std::size_t pages = 0;
    for (const auto& [key, path] : files) {
        SCOPED_TRACE(key);
        Bytes plain = read_file(path);
        if (key.ends_with(".html")) {
            const std::string page = embed::apply_defines(text_of(plain), defines);
            plain.assign(page.begin(), page.end());
        }
        const assets::StoredAsset* stored = table.find(key);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->plain_size, plain.size());
        EXPECT_EQ(provider->get(key), plain);

        const auto [it, first] = stream_of_content.emplace(plain, stored->stream.data());
        if (!first) {
            EXPECT_EQ(stored->stream.data(), it->second) << "identical files stored twice";
        }

        const auto page_hashes = provider->csp_hashes(key);
        if (key.ends_with(".html")) {
            ++pages;
            const std::string page = text_of(plain);
            const auto script = embed::inline_script(page);
            ASSERT_TRUE(script) << script.error();
            ASSERT_EQ(page_hashes.size(), 1U);
            EXPECT_EQ(page_hashes[0].kind, webshell::CspHash::Kind::script);
            EXPECT_EQ(page_hashes[0].source, embed::sha256_source(*script));
            EXPECT_EQ(page_hashes[0].source.size(), 53U);
        } else {
            EXPECT_TRUE(page_hashes.empty());
        }
    }
    EXPECT_EQ(hashes.size(), pages);
    const auto listed = provider->list();
    EXPECT_EQ(listed.size(), files.size());
    for (const auto& [key, stream] : listed) {
        ASSERT_NE(table.find(key), nullptr) << key;
        EXPECT_EQ(stream.data(), table.find(key)->stream.data()) << key;
    }
}

TEST(FixtureAssets, MatchTheirFolder) {
    expect_tables_match_folder(assets::fixture_table, assets::fixture_script_hashes,
                               MURVEN_FIXTURE_DIR);
}

TEST(EmbeddedAssets, MatchTheUiFolder) {
    expect_tables_match_folder(ui_asset_table(), ui_page_script_hashes(), MURVEN_UI_DIR,
                               {{"MURVEN_SITE_ORIGIN", settings::site_origin}});
}

TEST(EmbeddedAssets, CarryTheCompiledInSiteOriginInThePages) {
    const auto provider = embedded_assets();
    const auto page = provider->get("/index.html");
    ASSERT_TRUE(page);
    const std::string text = text_of(*page);
    EXPECT_EQ(text.find("__MURVEN_SITE_ORIGIN__"), std::string::npos);
    EXPECT_NE(text.find(std::string("\"") + settings::site_origin + "\""), std::string::npos);
}

TEST(FixtureAssets, ShareTheBytesOfIdenticalFiles) {
    const auto* a = assets::fixture_table.find("/fonts/Face-400.woff2");
    const auto* b = assets::fixture_table.find("/fonts/Face-500.woff2");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->stream.data(), b->stream.data());
    EXPECT_EQ(a->stream.size(), b->stream.size());
}

TEST(FixtureAssets, StoreWhatDoesNotCompressWithFourOrFiveBytesOfFraming) {
    struct Case {
        const char* key;
        std::size_t plain;
        std::size_t stored;
    };
    const Case cases[] = {
        {"/fonts/Face-400.woff2", 3000, 3004},
        {"/img/noise.bin", 70000, 70005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const auto* stored = assets::fixture_table.find(c.key);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->plain_size, c.plain);
        EXPECT_EQ(stored->stream.size(), c.stored);
    }
    const auto* text = assets::fixture_table.find("/img/text.txt");
    ASSERT_NE(text, nullptr);
    EXPECT_LT(text->stream.size(), 200U);
}

TEST(FixtureAssets, LookUpKeysByteForByte) {
    const auto provider = asset_provider(assets::fixture_table, assets::fixture_script_hashes);
    EXPECT_EQ(provider->get("/empty.txt"), Bytes{});
    EXPECT_EQ(text_of(*provider->get("/with blank.txt")), "a key with a blank\n");
    for (const char* missing : {"/Index.html", "/index.html/", "index.html", "/index", "", "/",
                                "/fonts", "/with%20blank.txt", "/empty.txt\n"}) {
        SCOPED_TRACE(missing);
        EXPECT_FALSE(provider->get(missing));
        EXPECT_TRUE(provider->csp_hashes(missing).empty());
    }
}

TEST(Decompress, RefusesWhatIsNotExactlyOneStream) {
    const auto* stored = assets::fixture_table.find("/img/text.txt");
    ASSERT_NE(stored, nullptr);
    const Bytes whole(stored->stream.begin(), stored->stream.end());
    Bytes truncated(whole.begin(), whole.end() - 1);
    Bytes trailing = whole;
    trailing.push_back(0);
    EXPECT_TRUE(decompress(whole));
    EXPECT_FALSE(decompress(truncated));
    EXPECT_FALSE(decompress(trailing));
    EXPECT_FALSE(decompress(Bytes{}));
}

// The page protocol's answers over the fixture tables.
class PageRequests : public ::testing::Test {
protected:
    webshell::PageResponse request(std::string_view path) {
        return webshell::answer_page_request(*m_assets, m_security, path,
                                             [this] { return ++m_nonce + 1000; });
    }
    Bytes file(const char* relative) { return read_file(fs::path(MURVEN_FIXTURE_DIR) / relative); }

    std::unique_ptr<webshell::AssetProvider> m_assets =
        asset_provider(assets::fixture_table, assets::fixture_script_hashes);
    webshell::SecuritySettings m_security{content_security_policy(), false, false};
    std::uint64_t m_nonce = 0;
};

TEST_F(PageRequests, FollowTheLookUpOrder) {
    struct Case {
        const char* path;
        const char* file;
    };
    const Case cases[] = {
        {"/about.html", "about.html"},
        {"/about", "about.html"},
        {"/about/", "about.html"},
        {"/sub", "sub/index.html"},
        {"/sub/", "sub/index.html"},
        {"/styles.css", "styles.css"},
        {"/with%20blank.txt", "with blank.txt"},
        {"/fonts/Face-500.woff2", "fonts/Face-500.woff2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto response = request(c.path);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, file(c.file));
    }
}

TEST_F(PageRequests, AnswerAnythingUnknownWithTheLauncherPage) {
    for (const char* path : {"", "/", "/missing", "/INDEX.HTML", "/About", "/sub/missing"}) {
        SCOPED_TRACE(path);
        const auto response = request(path);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.media_type.substr(0, 9), "text/html");
        ASSERT_TRUE(response.content_security_policy);
        const std::string body = text_of(response.body);
        EXPECT_NE(body.find("página inicial"), std::string::npos);
    }
}

TEST_F(PageRequests, GivePagesAPolicyWithTheirHashAndAFreshStyleNonce) {
    const std::string hash(assets::fixture_script_hashes.find("/index.html")->front().source);
    std::set<std::string> nonces;
    for (int i = 0; i < 2; ++i) {
        const auto response = request("/index.html");
        ASSERT_TRUE(response.content_security_policy);
        const std::string& policy = *response.content_security_policy;
        const std::string body = text_of(response.body);
        EXPECT_EQ(body.find(webshell::style_nonce_placeholder), std::string::npos);
        const std::string nonce = std::to_string(1000 + m_nonce);
        nonces.insert(nonce);
        EXPECT_NE(body.find("<style nonce=\"" + nonce + "\">"), std::string::npos) << body;
        EXPECT_NE(policy.find("; style-src 'self' 'unsafe-inline' 'nonce-" + nonce + "';"),
                  std::string::npos)
            << policy;
        EXPECT_NE(policy.find("script-src 'self' " + hash), std::string::npos) << policy;
        EXPECT_EQ(policy.rfind("default-src 'self' ipc: http://ipc.webshell.localhost; ", 0), 0U);
    }
    EXPECT_EQ(nonces.size(), 2U);
}

TEST_F(PageRequests, SendNoPolicyWithAnythingButPages) {
    for (const char* path : {"/styles.css", "/fonts/Face-400.woff2", "/img/text.txt"}) {
        SCOPED_TRACE(path);
        const auto response = request(path);
        EXPECT_FALSE(response.content_security_policy);
    }
    EXPECT_EQ(request("/styles.css").media_type.substr(0, 8), "text/css");
}

} // namespace
} // namespace murven
