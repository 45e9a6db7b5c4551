#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/crypto/sha256.h"

namespace {

using platform::crypto::Sha256;
using platform::crypto::sha256_hex;

struct Vector {
    const char* name;
    std::string message;
    const char* digest;
};

const std::vector<Vector> vectors = {
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"896 bits",
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
     "nopqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
};

TEST(Sha256, MatchesKnownVectorsInOneCall) {
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(sha256_hex(v.message), v.digest);
    }
}

TEST(Sha256, GivesTheSameDigestWhateverThePieces) {
    for (const Vector& v : vectors) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
            SCOPED_TRACE(std::string(v.name) + " in pieces of " + std::to_string(piece));
            Sha256 hash;
            for (std::size_t at = 0; at < v.message.size(); at += piece)
                hash.update(std::string_view(v.message).substr(at, piece));
            EXPECT_EQ(hash.digest(), v.digest);
        }
    }
}

TEST(Sha256, HashesAMillionLettersFedInUnevenPieces) {
    Sha256 hash;
    const std::string chunk(997, 'a');
    std::size_t left = 1'000'000;
    while (left > 0) {
        const std::size_t n = std::min(left, chunk.size());
        hash.update(std::string_view(chunk).substr(0, n));
        left -= n;
    }
    EXPECT_EQ(hash.digest(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, StartsOverAfterEachDigest) {
    Sha256 hash;
    hash.update("abc");
    const auto raw = hash.digest_bytes();
    EXPECT_EQ(raw[0], 0xba);
    EXPECT_EQ(raw[31], 0xad);
    EXPECT_EQ(platform::crypto::to_hex(raw), vectors[1].digest);
    // Nothing of "abc" is left in the next digest.
    EXPECT_EQ(hash.digest(), vectors[0].digest);
    hash.update("abc");
    Sha256 moved = std::move(hash);
    EXPECT_EQ(moved.digest(), vectors[1].digest);
}

} // namespace
