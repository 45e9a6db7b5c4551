// SHA-256, fed in pieces, written as lower-case hexadecimal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const std::byte> bytes);
    void update(std::string_view bytes);

    // Finishes the digest of everything fed so far and starts over, so that one object can
    // hash one file after another.
    Sha256Digest digest_bytes();
    // The same, as 64 lower-case hexadecimal digits.
    std::string digest();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

// The digest of `bytes` in one call, as lower-case hexadecimal.
std::string sha256_hex(std::string_view bytes);

// Lower-case hexadecimal of any bytes.
std::string to_hex(std::span<const std::uint8_t> bytes);

} // namespace platform::crypto
