// The process environment, telling an absent variable from a present, empty one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::os {

enum class EnvState { absent, present, not_unicode };

struct EnvLookup {
    EnvState state = EnvState::absent;
    // The value when `state` is present (possibly empty).
    std::string value;
};

// Looks `name` up through the system's own lookup. A value that is not valid UTF-8 gives
// not_unicode and no value.
EnvLookup lookup_env(std::string_view name);

// The value when the variable is present and valid UTF-8 (possibly empty), else nothing.
std::optional<std::string> env_value(std::string_view name);

// Whether the variable is present at all, whatever its value.
bool env_present(std::string_view name);

} // namespace platform::os
