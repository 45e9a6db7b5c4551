// UTF-8 and the UTF-16 of the Windows API, for the Windows side of the OS layer, of the
// web-view backend and of their tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::os::detail {

// Nothing when `utf8` is not valid UTF-8.
std::optional<std::wstring> to_utf16(std::string_view utf8);
// Nothing when `utf16` holds an unpaired surrogate.
std::optional<std::string> to_utf8(std::wstring_view utf16);

} // namespace platform::os::detail
