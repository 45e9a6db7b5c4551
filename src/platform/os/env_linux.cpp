#include <cstdlib>
#include <string>
#include <utility>

#include "platform/os/env.h"
#include "platform/text/utf8.h"

namespace platform::os {

EnvLookup lookup_env(std::string_view name) {
    // getenv would read "A=B" as the variable A whose value starts with "B=", and stop a
    // name at a NUL; neither names a variable.
    if (name.empty() || name.find('=') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return {};
    const std::string terminated(name);
    const char* value = std::getenv(terminated.c_str());
    if (value == nullptr)
        return {};
    std::string_view bytes(value);
    if (!text::is_valid_utf8(bytes))
        return {EnvState::not_unicode, {}};
    return {EnvState::present, std::string(bytes)};
}

} // namespace platform::os
