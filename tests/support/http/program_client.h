// The program's own HTTP client (its settings and user agent) trusting the loopback servers'
// test CA, for tests of the commands that fetch with it. Those tests link the update library.
#pragma once

#include <utility>

#include <gtest/gtest.h>

#include "support/http/environment.h"
#include "update/http_client.h"

namespace test_support::http {

inline platform::http::Client loopback_program_client() {
    auto client = murven::http_client(LoopbackEnvironment::get().ca().certificate_pem());
    EXPECT_TRUE(client) << client.error().text();
    return std::move(*client);
}

} // namespace test_support::http
