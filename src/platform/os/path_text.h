// Paths from UTF-8 text, in the system's native form, and back to text for showing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/text/decode.h"
#include "platform/text/utf8.h"

namespace platform::os {

// The path spelt by `utf8`, byte for byte where the native form is UTF-8 (Linux), converted
// where it is UTF-16 (Windows). Nothing is normalised: "a//b" and "dir/" stay as written.
inline std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

namespace detail {

// A template, so that only the branch of this system's native form is compiled.
template <class Native>
std::string display_text(const Native& native) {
    using Unit = typename Native::value_type;
    if constexpr (sizeof(Unit) == 1) {
        return platform::text::decode_utf8_lossy(native);
    } else {
        std::string bytes;
        bytes.reserve(native.size() * 2);
        for (const Unit unit : native) {
            const auto value = static_cast<std::uint16_t>(unit);
            bytes += static_cast<char>(value & 0xFF);
            bytes += static_cast<char>(value >> 8);
        }
        return platform::text::decode(bytes, platform::text::Encoding::utf16le);
    }
}

} // namespace detail

// The text of `path` as it is shown: UTF-8, with whatever in it is no text (an unpaired
// UTF-16 surrogate on Windows, bytes that are not UTF-8 on Linux) shown as U+FFFD. Never
// fails, where path::string() throws on such a path.
inline std::string path_display_text(const std::filesystem::path& path) {
    return detail::display_text(path.native());
}

} // namespace platform::os
