// Manifests read straight from responses of a real loopback server.
#include <string>

#include <gtest/gtest.h>

#include "support/http/environment.h"
#include "support/http/program_client.h"
#include "update/manifest.h"

namespace murven {
namespace {

using test_support::http::Exchange;
using test_support::http::loopback_program_client;
using test_support::http::LoopbackEnvironment;

::testing::Environment* const loopback =
    ::testing::AddGlobalTestEnvironment(new LoopbackEnvironment);

TEST(ReadManifest, ReadsTheWholeBodyWhateverItsContentType) {
    auto& server = LoopbackEnvironment::get().tls();
    server.handle("/client/updater/files.json", [](Exchange& exchange) {
        exchange.send_head("200 OK",
                           {{"content-type", "text/plain"}, {"transfer-encoding", "chunked"}});
        exchange.send_chunk(R"({"version":"2.1","files":[["data/a.dat","AB)");
        exchange.send_chunk(R"(CD",3]]})");
        exchange.send_chunk("");
    });
    auto response = loopback_program_client().get(server.url("/client/updater/files.json"));
    ASSERT_TRUE(response) << response.error().text();
    auto manifest = read_manifest(std::move(*response));
    ASSERT_TRUE(manifest) << manifest.error().cause.text();
    EXPECT_EQ(manifest->version, "2.1");
    ASSERT_EQ(manifest->files.size(), 1U);
    EXPECT_EQ(manifest->files[0].path, "data/a.dat");
    EXPECT_EQ(manifest->files[0].sha256, "ABCD");
    EXPECT_EQ(manifest->files[0].size, 3U);
}

TEST(ReadManifest, ABodyCutShortReadsAsADecodingErrorAndKeepsItsCause) {
    auto& server = LoopbackEnvironment::get().tls();
    server.handle("/cut/files.json", [](Exchange& exchange) {
        exchange.send_head("200 OK", {{"content-length", "400"}});
        exchange.send(R"({"files":[)");
        exchange.close_connection();
    });
    server.handle("/bad/files.json", [](Exchange& exchange) {
        exchange.respond("200 OK", R"({"files":[],"files":[]})");
    });

    auto cut = read_manifest(*loopback_program_client().get(server.url("/cut/files.json")));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().text(), "error decoding response body");
    ASSERT_TRUE(cut.error().receive_failure);
    EXPECT_EQ(cut.error().receive_failure->kind, platform::http::FailureKind::body);

    auto bad = read_manifest(*loopback_program_client().get(server.url("/bad/files.json")));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "error decoding response body");
    EXPECT_FALSE(bad.error().receive_failure);
    EXPECT_GT(bad.error().cause.line, 0U);
}

} // namespace
} // namespace murven
