#include "platform/crypto/sha256.h"

#include <string>

#include <openssl/evp.h>

#include "platform/base/handle.h"
#include "platform/os/fatal.h"

namespace platform::crypto {

namespace {

// SHA-256 through EVP cannot fail short of memory exhaustion or a broken library; neither
// is something a caller could recover from, so it ends the process through the fatal path.
[[noreturn]] void digest_failure(const char* what) {
    os::fatal_error(std::string("sha256: ") + what + " failed");
}

// Fetched once: an implicit fetch on every init costs a look-up in OpenSSL's method store,
// which shows when thousands of small files are hashed one after another. Never freed; it
// lives as long as the process.
const EVP_MD* sha256_method() {
    static EVP_MD* const method = [] {
        EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        if (md == nullptr)
            digest_failure("EVP_MD_fetch");
        return md;
    }();
    return method;
}

} // namespace

struct Sha256::Context {
    platform::Handle<EVP_MD_CTX, EVP_MD_CTX_free> handle;

    Context() : handle(EVP_MD_CTX_new()) {
        if (!handle)
            digest_failure("EVP_MD_CTX_new");
        start();
    }

    void start() {
        if (EVP_DigestInit_ex(handle.get(), sha256_method(), nullptr) != 1)
            digest_failure("EVP_DigestInit_ex");
    }
};

Sha256::Sha256() : m_context(std::make_unique<Context>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::byte> bytes) {
    if (bytes.empty())
        return;
    if (EVP_DigestUpdate(m_context->handle.get(), bytes.data(), bytes.size()) != 1)
        digest_failure("EVP_DigestUpdate");
}

void Sha256::update(std::string_view bytes) {
    update(std::as_bytes(std::span(bytes)));
}

Sha256Digest Sha256::digest_bytes() {
    Sha256Digest out{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_context->handle.get(), out.data(), &length) != 1 ||
        length != out.size())
        digest_failure("EVP_DigestFinal_ex");
    m_context->start();
    return out;
}

std::string Sha256::digest() {
    return to_hex(digest_bytes());
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.digest();
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}

} // namespace platform::crypto
