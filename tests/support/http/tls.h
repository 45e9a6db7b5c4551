// Certificates made at test time: a CA of our own and server certificates it issues.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "platform/base/handle.h"

namespace test_support::http {

struct TlsIdentity {
    std::string certificate_pem; // the server's certificate
    std::string key_pem;         // its private key
};

class TestCa {
public:
    explicit TestCa(const std::string& common_name);
    TestCa(TestCa&&) noexcept;
    ~TestCa();

    const std::string& certificate_pem() const { return m_certificate_pem; }
    // A server certificate for the given DNS names and IP addresses.
    TlsIdentity issue_server(const std::vector<std::string>& dns_names,
                             const std::vector<std::string>& ip_addresses) const;

private:
    platform::Handle<EVP_PKEY, EVP_PKEY_free> m_key;
    platform::Handle<X509, X509_free> m_certificate;
    std::string m_certificate_pem;
};

} // namespace test_support::http
