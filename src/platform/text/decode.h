// Decoding bytes into UTF-8 text by the WHATWG Encoding Standard, for the encodings that
// documents fetched from servers arrive in.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

enum class Encoding { utf8, utf16le, utf16be, windows_1252 };

struct Bom {
    Encoding encoding;
    // How many leading bytes the mark takes (3 for UTF-8, 2 for UTF-16).
    std::size_t length;
};

// The encoding that a leading byte-order mark names: EF BB BF, then FE FF, then FF FE.
std::optional<Bom> sniff_bom(std::string_view bytes);

// Decodes `bytes` in `encoding` into UTF-8; never fails. A byte-order mark is neither looked
// for nor dropped here: a leading one comes out as U+FEFF.
//  - utf8: malformed sequences become U+FFFD (maximal subparts).
//  - utf16le/utf16be: an unpaired surrogate, or an odd byte at the end, becomes U+FFFD.
//  - windows_1252: every byte is one character; 0x81, 0x8D, 0x8F, 0x90 and 0x9D stand for
//    the C1 controls of the same number (where iconv's CP1252 refuses them).
std::string decode(std::string_view bytes, Encoding encoding);

} // namespace platform::text
