// The loopback servers that network tests share, started once per test program. Register
// it with ::testing::AddGlobalTestEnvironment and reach it with LoopbackEnvironment::get().
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/http/proxy.h"
#include "support/http/server.h"
#include "support/http/tls.h"

namespace test_support::http {

class LoopbackEnvironment : public ::testing::Environment {
public:
    LoopbackEnvironment();
    static LoopbackEnvironment& get();

    void SetUp() override;
    void TearDown() override;

    // The CA that signed the TLS servers' certificates (names localhost and 127.0.0.1).
    const TestCa& ca() const { return *m_ca; }
    LoopbackServer& plain() { return *m_plain; }
    LoopbackServer& tls() { return *m_tls; }
    // The same answers under a CA that clients do not trust.
    LoopbackServer& untrusted_tls() { return *m_untrusted; }
    // A trusted certificate that names another host (example.invalid) only.
    LoopbackServer& wrong_name_tls() { return *m_wrong_name; }
    // Offers TLS 1.2 at most.
    LoopbackServer& tls12() { return *m_tls12; }
    // Accepts and never answers.
    LoopbackServer& silent() { return *m_silent; }
    LoopbackProxy& proxy() { return *m_proxy; }

private:
    static LoopbackEnvironment* s_instance;
    std::unique_ptr<TestCa> m_ca;
    std::unique_ptr<TestCa> m_other_ca;
    std::unique_ptr<LoopbackServer> m_plain;
    std::unique_ptr<LoopbackServer> m_tls;
    std::unique_ptr<LoopbackServer> m_untrusted;
    std::unique_ptr<LoopbackServer> m_tls12;
    std::unique_ptr<LoopbackServer> m_wrong_name;
    std::unique_ptr<LoopbackServer> m_silent;
    std::unique_ptr<LoopbackProxy> m_proxy;
};

} // namespace test_support::http
