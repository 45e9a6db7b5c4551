/*
 * Builds a self-signed test CA and server certificates it signs, all with fresh P-256 keys, and
 * hands them out as PEM text. TestCa keeps its key and certificate. issue_server makes a new key
 * per call, fills a certificate from the same template the CA uses, adds server extensions naming
 * the CA as issuer, signs it with the CA key and returns the pair. Failures in key generation,
 * certificate allocation, extensions and signing throw runtime_error through fail.
 */
#include "support/http/tls.h"

#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace test_support::http {

namespace {

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("test certificate: ") + what);
}

EVP_PKEY* new_key() {
    // The caller owns the returned key and must free it.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (key == nullptr)
        fail("key generation");
    return key;
}

void add_extension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    // Giving both issuer and subject lets "hash" be computed from the certificate's key and
    // "keyid:always" from the issuer's.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    const platform::Handle<X509_EXTENSION, X509_EXTENSION_free> extension(
        X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    if (!extension)
        fail("extension");
    // X509_add_ext stores its own copy, so the local extension is freed by its Handle when this
    // returns.
    X509_add_ext(certificate, extension.get(), -1);
}

X509* new_certificate(EVP_PKEY* key, const std::string& common_name) {
    X509* certificate = X509_new();
    if (certificate == nullptr)
        fail("certificate");
    // The value 2 encodes X.509 version 3, which is required for the extensions added later.
    X509_set_version(certificate, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the DER integer positive, leaving 127 random bits in the serial.
    serial[0] &= 0x7f;
    const platform::Handle<BIGNUM, BN_free> number(BN_bin2bn(serial, sizeof serial, nullptr));
    BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate));
    // Valid from an hour in the past to seven days ahead (7 * 24 * 3600 = 604800 s), which
    // tolerates small clock differences.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 7L * 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    // A length of -1 means the name is measured up to its terminator; loc -1 appends the entry at
    // the end.
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                               0);
    return certificate;
}

std::string to_pem(X509* certificate) {
    const platform::Handle<BIO, BIO_free> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), certificate);
    char* data = nullptr;
    // The pointer refers to the BIO's own buffer, so the bytes are copied into the string before
    // the BIO is freed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string to_pem(EVP_PKEY* key) {
    const platform::Handle<BIO, BIO_free> bio(BIO_new(BIO_s_mem()));
    // A null cipher writes the key unencrypted, so it can be loaded without a passphrase.
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

} // namespace

TestCa::TestCa(const std::string& common_name) {
    m_key.reset(new_key());
    m_certificate.reset(new_certificate(m_key.get(), common_name));
    X509* certificate = m_certificate.get();
    // Self-signed: the issuer is the certificate's own subject.
    X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
    // A critical CA:TRUE together with keyCertSign lets verifiers accept this certificate as an
    // issuer.
    add_extension(certificate, certificate, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(certificate, certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(certificate, certificate, NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers every field set above; X509_sign returns 0
    // on failure.
    if (X509_sign(certificate, m_key.get(), EVP_sha256()) == 0)
        fail("signing the CA");
    m_certificate_pem = to_pem(certificate);
}

TestCa::TestCa(TestCa&&) noexcept = default;
TestCa::~TestCa() = default;

TlsIdentity TestCa::issue_server(const std::vector<std::string>& dns_names,
                                 const std::vector<std::string>& ip_addresses) const {
    const platform::Handle<EVP_PKEY, EVP_PKEY_free> key(new_key());
    // The common name is the first DNS name, otherwise the first IP; with both lists empty, at()
    // throws out_of_range.
    const std::string common_name = dns_names.empty() ? ip_addresses.at(0) : dns_names.at(0);
    const platform::Handle<X509, X509_free> certificate(new_certificate(key.get(), common_name));
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(m_certificate.get()));
    std::string names;
    for (const auto& dns : dns_names)
        names += (names.empty() ? "DNS:" : ",DNS:") + dns;
    for (const auto& ip : ip_addresses)
        names += (names.empty() ? "IP:" : ",IP:") + ip;
    X509* issuer = m_certificate.get();
    add_extension(certificate.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(certificate.get(), issuer, NID_key_usage, "critical,digitalSignature");
    add_extension(certificate.get(), issuer, NID_ext_key_usage, "serverAuth");
    add_extension(certificate.get(), issuer, NID_subject_alt_name, names);
    add_extension(certificate.get(), issuer, NID_subject_key_identifier, "hash");
    // keyid:always needs the issuer's subject key identifier, which the CA constructor added.
    add_extension(certificate.get(), issuer, NID_authority_key_identifier, "keyid:always");
    if (X509_sign(certificate.get(), m_key.get(), EVP_sha256()) == 0)
        fail("signing the server certificate");
    // The PEM strings are copies, so both Handles may free the key and certificate when this
    // returns.
    return {to_pem(certificate.get()), to_pem(key.get())};
}

} // namespace test_support::http
