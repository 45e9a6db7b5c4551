#include "platform/text/utf8.h"

#include <cstdint>

namespace platform::text {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

// The byte ranges that may follow a lead byte: the second byte's range is narrowed for
// E0 (no overlongs), ED (no surrogates), F0 (no overlongs) and F4 (nothing above U+10FFFF);
// every later byte is 80..BF.
struct Lead {
    int continuation_bytes; // 0 for ASCII, -1 for a byte that cannot start a sequence
    std::uint8_t lower;
    std::uint8_t upper;
    char32_t bits;
};

Lead classify(std::uint8_t byte) {
    if (byte < 0x80)
        return {0, 0x80, 0xBF, byte};
    if (byte >= 0xC2 && byte <= 0xDF)
        return {1, 0x80, 0xBF, static_cast<char32_t>(byte & 0x1F)};
    if (byte >= 0xE0 && byte <= 0xEF) {
        const std::uint8_t lower = byte == 0xE0 ? 0xA0 : 0x80;
        const std::uint8_t upper = byte == 0xED ? 0x9F : 0xBF;
        return {2, lower, upper, static_cast<char32_t>(byte & 0x0F)};
    }
    if (byte >= 0xF0 && byte <= 0xF4) {
        const std::uint8_t lower = byte == 0xF0 ? 0x90 : 0x80;
        const std::uint8_t upper = byte == 0xF4 ? 0x8F : 0xBF;
        return {3, lower, upper, static_cast<char32_t>(byte & 0x07)};
    }
    return {-1, 0, 0, 0};
}

// Reads one sequence at `bytes[pos]`. On success `code_point` is set and `length` is the
// sequence's length; on failure `length` is the maximal subpart to replace by one U+FFFD
// (at least 1), so that the next read starts at the first byte that did not fit.
struct Step {
    bool ok;
    std::size_t length;
    char32_t code_point;
};

Step read_one(std::string_view bytes, std::size_t pos) {
    const auto byte = static_cast<std::uint8_t>(bytes[pos]);
    const Lead lead = classify(byte);
    if (lead.continuation_bytes == 0)
        return {true, 1, byte};
    if (lead.continuation_bytes < 0)
        return {false, 1, 0};
    char32_t code_point = lead.bits;
    std::uint8_t lower = lead.lower;
    std::uint8_t upper = lead.upper;
    std::size_t length = 1;
    for (int i = 0; i < lead.continuation_bytes; ++i) {
        if (pos + length >= bytes.size())
            return {false, length, 0};
        const auto next = static_cast<std::uint8_t>(bytes[pos + length]);
        if (next < lower || next > upper)
            return {false, length, 0};
        code_point = (code_point << 6) | (next & 0x3F);
        lower = 0x80;
        upper = 0xBF;
        ++length;
    }
    return {true, length, code_point};
}

} // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (static_cast<std::uint8_t>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const Step step = read_one(bytes, pos);
        if (!step.ok)
            return false;
        pos += step.length;
    }
    return true;
}

void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const Step step = read_one(bytes, pos);
        if (step.ok)
            out.append(bytes.substr(pos, step.length));
        else
            append_utf8(out, replacement_character);
        pos += step.length;
    }
    return out;
}

} // namespace platform::text
