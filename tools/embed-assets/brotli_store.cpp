#include "brotli_store.h"

#include <memory>

#include <brotli/decode.h>
#include <brotli/encode.h>

#include "platform/base/handle.h"

namespace embed {
namespace {

// Bits are packed from the least significant end of each byte, as the format requires.
class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : m_out(out) {}

    void put(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            if (m_used == 0)
                m_out.push_back(0);
            if ((value >> i) & 1U)
                m_out.back() |= static_cast<std::uint8_t>(1U << m_used);
            m_used = (m_used + 1) % 8;
        }
    }

    // Fills the rest of the current byte with zero bits.
    void align() { m_used = 0; }

private:
    std::vector<std::uint8_t>& m_out;
    int m_used = 0;
};

constexpr std::size_t max_meta_block = std::size_t{1} << 24;

using Encoder = platform::Handle<BrotliEncoderState, BrotliEncoderDestroyInstance>;
using Decoder = platform::Handle<BrotliDecoderState, BrotliDecoderDestroyInstance>;

std::optional<std::vector<std::uint8_t>> compress(std::span<const std::uint8_t> plain) {
    Encoder encoder(BrotliEncoderCreateInstance(nullptr, nullptr, nullptr));
    if (!encoder)
        return std::nullopt;
    BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_QUALITY, 11);
    BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_LGWIN, stored_window_bits);
    BrotliEncoderSetParameter(
        encoder.get(), BROTLI_PARAM_SIZE_HINT,
        static_cast<std::uint32_t>(std::min<std::size_t>(plain.size(), std::size_t{1} << 30)));
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()) + 64);
    std::size_t available_in = plain.size();
    const std::uint8_t* next_in = plain.data();
    std::size_t available_out = out.size();
    std::uint8_t* next_out = out.data();
    if (!BrotliEncoderCompressStream(encoder.get(), BROTLI_OPERATION_FINISH, &available_in,
                                     &next_in, &available_out, &next_out, nullptr) ||
        !BrotliEncoderIsFinished(encoder.get()))
        return std::nullopt;
    out.resize(out.size() - available_out);
    return out;
}

} // namespace

std::vector<std::uint8_t> uncompressed_stream(std::span<const std::uint8_t> plain) {
    std::vector<std::uint8_t> out;
    out.reserve(plain.size() + 8);
    BitWriter bits(out);
    // WBITS: a one bit, then 22 - 17 in three bits.
    bits.put(1, 1);
    bits.put(stored_window_bits - 17, 3);
    std::size_t offset = 0;
    while (offset < plain.size()) {
        const std::size_t length = std::min(plain.size() - offset, max_meta_block);
        const std::uint32_t mlen_minus_one = static_cast<std::uint32_t>(length - 1);
        // The format refuses a length written with more nibbles than it needs.
        const int nibbles = mlen_minus_one < (1U << 16) ? 4 : mlen_minus_one < (1U << 20) ? 5 : 6;
        bits.put(0, 1); // ISLAST
        bits.put(static_cast<std::uint32_t>(nibbles - 4), 2);
        bits.put(mlen_minus_one, nibbles * 4);
        bits.put(1, 1); // ISUNCOMPRESSED
        bits.align();
        out.insert(out.end(), plain.begin() + static_cast<std::ptrdiff_t>(offset),
                   plain.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += length;
    }
    bits.put(1, 1); // ISLAST
    bits.put(1, 1); // ISLASTEMPTY
    bits.align();
    return out;
}

std::optional<std::vector<std::uint8_t>> decode_stream(std::span<const std::uint8_t> stream) {
    Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder)
        return std::nullopt;
    std::vector<std::uint8_t> out(std::max<std::size_t>(stream.size(), 64));
    std::size_t available_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    std::size_t written = 0;
    for (;;) {
        std::size_t available_out = out.size() - written;
        std::uint8_t* next_out = out.data() + written;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        written = out.size() - available_out;
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            // Bytes after the end of the stream mean it is not exactly one stream.
            if (available_in != 0)
                return std::nullopt;
            out.resize(written);
            return out;
        }
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            out.resize(out.size() * 2);
        else
            return std::nullopt;
    }
}

std::optional<int> declared_window_bits(std::span<const std::uint8_t> stream) {
    if (stream.empty())
        return std::nullopt;
    const unsigned first = stream[0];
    if ((first & 1U) == 0)
        return 16;
    const unsigned n = (first >> 1) & 7U;
    if (n != 0)
        return static_cast<int>(17 + n);
    const unsigned m = (first >> 4) & 7U;
    if (m == 1)
        return std::nullopt; // the large-window marker, which a plain decoder refuses
    if (m == 0)
        return 17;
    return static_cast<int>(8 + m);
}

platform::Expected<std::vector<std::uint8_t>, std::string>
stored_stream(std::span<const std::uint8_t> plain) {
    std::vector<std::uint8_t> framed = uncompressed_stream(plain);
    std::vector<std::uint8_t> chosen;
    if (plain.empty()) {
        // The encoder writes the empty stream with a 16-bit window; ours declares 22 bits
        // like every other entry.
        chosen = std::move(framed);
    } else {
        std::optional<std::vector<std::uint8_t>> compressed = compress(plain);
        if (!compressed)
            return platform::unexpected(std::string("the Brotli encoder failed"));
        chosen = compressed->size() < framed.size() ? std::move(*compressed) : std::move(framed);
    }
    if (declared_window_bits(chosen) != stored_window_bits)
        return platform::unexpected(std::string("the stream does not declare a 22-bit window"));
    const std::optional<std::vector<std::uint8_t>> decoded = decode_stream(chosen);
    if (!decoded || !std::equal(decoded->begin(), decoded->end(), plain.begin(), plain.end()))
        return platform::unexpected(std::string("the stream does not decode to the file's bytes"));
    return chosen;
}

} // namespace embed
