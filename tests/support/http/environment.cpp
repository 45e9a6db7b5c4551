#include "support/http/environment.h"

#include <cstdlib>

#include <openssl/ssl.h>

namespace test_support::http {

LoopbackEnvironment* LoopbackEnvironment::s_instance = nullptr;

LoopbackEnvironment::LoopbackEnvironment() {
    s_instance = this;
}

LoopbackEnvironment& LoopbackEnvironment::get() {
    if (s_instance == nullptr) {
        // Registering the environment is part of a test program's set-up; its absence is a
        // mistake in the test program, not in the code under test.
        std::abort();
    }
    return *s_instance;
}

void LoopbackEnvironment::SetUp() {
    m_ca = std::make_unique<TestCa>("Loopback Test CA");
    m_other_ca = std::make_unique<TestCa>("Untrusted Test CA");
    const TlsIdentity identity = m_ca->issue_server({"localhost"}, {"127.0.0.1"});
    m_plain = std::make_unique<LoopbackServer>();
    m_tls = std::make_unique<LoopbackServer>(ServerOptions{identity, false, 0});
    m_untrusted = std::make_unique<LoopbackServer>(
        ServerOptions{m_other_ca->issue_server({"localhost"}, {"127.0.0.1"}), false, 0});
    m_tls12 = std::make_unique<LoopbackServer>(ServerOptions{identity, false, TLS1_2_VERSION});
    m_wrong_name = std::make_unique<LoopbackServer>(
        ServerOptions{m_ca->issue_server({"example.invalid"}, {}), false, 0});
    m_silent = std::make_unique<LoopbackServer>(ServerOptions{std::nullopt, true, 0});
    m_proxy = std::make_unique<LoopbackProxy>();
}

void LoopbackEnvironment::TearDown() {
    m_proxy.reset();
    m_silent.reset();
    m_wrong_name.reset();
    m_tls12.reset();
    m_untrusted.reset();
    m_tls.reset();
    m_plain.reset();
}

} // namespace test_support::http
