// UTF-8 as the WHATWG Encoding Standard reads it.
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

// Whether `bytes` is well-formed UTF-8: shortest forms only, no surrogates (U+D800 to
// U+DFFF), nothing above U+10FFFF, no sequence cut short.
bool is_valid_utf8(std::string_view bytes);

// Appends `code_point` in UTF-8. The caller passes a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

// The UTF-8 text of `bytes` with every malformed sequence replaced by U+FFFD, one per
// maximal subpart (the WHATWG decoder's rule). No byte-order mark is looked at or dropped.
std::string decode_utf8_lossy(std::string_view bytes);

} // namespace platform::text
