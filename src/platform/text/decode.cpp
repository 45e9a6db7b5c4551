#include "platform/text/decode.h"

#include <array>
#include <cstdint>

#include "platform/text/utf8.h"

namespace platform::text {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

// WHATWG's index for windows-1252, bytes 0x80 to 0x9F; every other byte is its own code
// point. The five holes of the code page are the C1 controls, not errors.
constexpr std::array<char32_t, 32> windows_1252_high = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string decode_windows_1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x80)
            out.push_back(c);
        else if (byte < 0xA0)
            append_utf8(out, windows_1252_high[byte - 0x80]);
        else
            append_utf8(out, byte);
    }
    return out;
}

bool is_lead_surrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_trail_surrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t units = bytes.size() / 2;
    const auto unit_at = [&](std::size_t i) -> char32_t {
        const auto first = static_cast<std::uint8_t>(bytes[2 * i]);
        const auto second = static_cast<std::uint8_t>(bytes[2 * i + 1]);
        return big_endian ? (char32_t{first} << 8) | second : (char32_t{second} << 8) | first;
    };
    std::size_t i = 0;
    while (i < units) {
        const char32_t unit = unit_at(i);
        ++i;
        if (is_lead_surrogate(unit)) {
            if (i < units && is_trail_surrogate(unit_at(i))) {
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (unit_at(i) - 0xDC00));
                ++i;
            } else {
                // The unit after an unpaired lead is read again on its own.
                append_utf8(out, replacement_character);
                // A lead surrogate followed only by an odd byte is one error, not two.
                if (i == units && bytes.size() % 2 != 0)
                    return out;
            }
        } else if (is_trail_surrogate(unit)) {
            append_utf8(out, replacement_character);
        } else {
            append_utf8(out, unit);
        }
    }
    if (bytes.size() % 2 != 0)
        append_utf8(out, replacement_character);
    return out;
}

} // namespace

std::optional<Bom> sniff_bom(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return Bom{Encoding::utf8, 3};
    if (bytes.starts_with("\xFE\xFF"))
        return Bom{Encoding::utf16be, 2};
    if (bytes.starts_with("\xFF\xFE"))
        return Bom{Encoding::utf16le, 2};
    return std::nullopt;
}

std::string decode(std::string_view bytes, Encoding encoding) {
    switch (encoding) {
    case Encoding::utf8:
        return decode_utf8_lossy(bytes);
    case Encoding::utf16le:
        return decode_utf16(bytes, false);
    case Encoding::utf16be:
        return decode_utf16(bytes, true);
    case Encoding::windows_1252:
        return decode_windows_1252(bytes);
    }
    return decode_windows_1252(bytes);
}

} // namespace platform::text
