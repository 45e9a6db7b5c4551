// The program's client: its settings and the roots it carries.
#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/http/carried_roots.h"
#include "update/http_client.h"

namespace http_tests {
namespace {

using test_support::http::respond_with;

TEST(ProgramClient, HasTheProgramSettings) {
    auto client = murven::http_client();
    ASSERT_TRUE(client) << client.error().text();
    EXPECT_EQ(client->settings().user_agent, "Murven-Launcher/0.1");
    EXPECT_EQ(client->settings().connect_timeout, 10s);
    EXPECT_EQ(client->settings().read_timeout, 30s);
}

TEST(ProgramClient, CarriesThePublicRootsOnly) {
    const std::string_view roots = platform::http::carried_roots();
    std::size_t count = 0;
    for (auto at = roots.find("BEGIN CERTIFICATE"); at != std::string_view::npos;
         at = roots.find("BEGIN CERTIFICATE", at + 1))
        ++count;
    EXPECT_GE(count, 100u);
    // A test CA made just now is in no carried set, so its server is refused.
    auto& server = servers().tls();
    const std::string path = unique_path();
    server.handle(path, respond_with("200 OK", "must not arrive"));
    auto response = murven::http_client()->get(server.url(path));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().text(), "error sending request for url (" + server.url(path) + ")");
    EXPECT_TRUE(response.error().is_connect_failure());
}

TEST(ProgramClient, TakesOtherRootsForTests) {
    auto& server = servers().tls();
    const std::string path = unique_path();
    server.handle(path, respond_with("200 OK", "trusted"));
    auto client = murven::http_client(servers().ca().certificate_pem());
    ASSERT_TRUE(client);
    auto response = client->get(server.url(path));
    ASSERT_TRUE(response) << response.error().detail;
    EXPECT_EQ(response->read_all().value(), "trusted");
    EXPECT_EQ(server.requests_for(path).at(0).header("user-agent"), "Murven-Launcher/0.1");
}

TEST(ProgramClient, UnreadableRootsAreABuilderError) {
    auto client = murven::http_client("");
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().text(), "builder error");
}

} // namespace
} // namespace http_tests
