#include <optional>
#include <string>
#include <utility>

#include <windows.h>

#include "platform/os/env.h"
#include "platform/os/own_env_windows.h"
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

    const std::optional<std::wstring> buffer = detail::env_value(*wide_name);
    if (!buffer)
        return {};
    std::optional<std::string> value = detail::to_utf8(*buffer);
    if (!value)
        return {EnvState::not_unicode, {}};
    return {EnvState::present, std::move(*value)};
}

} // namespace platform::os
