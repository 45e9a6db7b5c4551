// Shared set-up of the HTTP client tests: a client that trusts the loopback CA.
#pragma once

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "platform/http/client.h"
#include "support/http/environment.h"

namespace http_tests {

using namespace std::chrono_literals;
using platform::http::Client;
using platform::http::ClientSettings;
using test_support::http::LoopbackEnvironment;

inline ClientSettings loopback_settings(std::chrono::milliseconds read_timeout = 30s) {
    ClientSettings settings;
    settings.user_agent = "Loopback-Test/1.0";
    settings.connect_timeout = 10s;
    settings.read_timeout = read_timeout;
    settings.root_certificates = LoopbackEnvironment::get().ca().certificate_pem();
    return settings;
}

inline Client make_client(ClientSettings settings) {
    auto client = Client::create(std::move(settings));
    if (!client)
        ADD_FAILURE() << client.error().text();
    return std::move(*client);
}

inline Client loopback_client(std::chrono::milliseconds read_timeout = 30s) {
    return make_client(loopback_settings(read_timeout));
}

// A path of the current test's own, so that tests sharing a server never meet.
inline std::string unique_path(const std::string& suffix = "") {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return "/" + std::string(info->test_suite_name()) + "/" + info->name() + suffix;
}

inline LoopbackEnvironment& servers() {
    return LoopbackEnvironment::get();
}

} // namespace http_tests
