// Paths from UTF-8 text, in the system's native form.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform::os {

// The path spelt by `utf8`, byte for byte where the native form is UTF-8 (Linux), converted
// where it is UTF-16 (Windows). Nothing is normalised: "a//b" and "dir/" stay as written.
inline std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

} // namespace platform::os
