#include <string>
#include <utility>

#include <windows.h>

#include "platform/os/env.h"
#include "platform/os/utf16_windows.h"

namespace platform::os {

EnvLookup lookup_env(std::string_view name) {
    // "A=B" names no variable (the system would read it as A), and a NUL would cut the
    // name short; a name that is not UTF-8 cannot be spelt in UTF-16.
    if (name.empty() || name.find('=') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return {};
    const std::optional<std::wstring> wide_name = detail::to_utf16(name);
    if (!wide_name)
        return {};

    std::wstring buffer(256, L'\0');
    while (true) {
        // A result of 0 means either a present, empty variable (the last error stays 0) or
        // an absent one (any other last error): clear it first to tell them apart.
        ::SetLastError(0);
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD result = ::GetEnvironmentVariableW(wide_name->c_str(), buffer.data(), size);
        if (result == 0) {
            if (::GetLastError() != 0)
                return {};
            return {EnvState::present, {}};
        }
        // Too small: the result is the room needed, terminator included. The value may
        // grow between two calls, so ask again until it fits.
        if (result >= size) {
            buffer.resize(result);
            continue;
        }
        buffer.resize(result);
        break;
    }
    std::optional<std::string> value = detail::to_utf8(buffer);
    if (!value)
        return {EnvState::not_unicode, {}};
    return {EnvState::present, std::move(*value)};
}

} // namespace platform::os
