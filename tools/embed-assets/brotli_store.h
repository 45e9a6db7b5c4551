// How one file is stored in the asset tables: a complete Brotli stream with a 22-bit window.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/expected.h"

namespace embed {

inline constexpr int stored_window_bits = 22;

// `plain` wrapped, without compression, as a Brotli stream declaring a 22-bit window: one
// uncompressed meta-block per 16 MiB (none for an empty file) followed by an empty last
// meta-block. For files under 16 MiB the framing costs four or five bytes.
std::vector<std::uint8_t> uncompressed_stream(std::span<const std::uint8_t> plain);

// The stored form of `plain`: compressed at quality 11 with a 22-bit window, or the
// uncompressed framing when compression does not make it smaller. Every stream is decoded
// again and compared with `plain` before it is returned; the error says what went wrong.
platform::Expected<std::vector<std::uint8_t>, std::string>
stored_stream(std::span<const std::uint8_t> plain);

// The complete decompression of `stream`, or nothing when it is not one valid Brotli stream.
std::optional<std::vector<std::uint8_t>> decode_stream(std::span<const std::uint8_t> stream);

// The window size (in bits) that a stream's header declares, or nothing for a malformed one.
std::optional<int> declared_window_bits(std::span<const std::uint8_t> stream);

} // namespace embed
