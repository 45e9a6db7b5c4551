// The lookups built on each system's own lookup_env.
#include "platform/os/env.h"

#include <utility>

namespace platform::os {

std::optional<std::string> env_value(std::string_view name) {
    EnvLookup lookup = lookup_env(name);
    if (lookup.state != EnvState::present)
        return std::nullopt;
    return std::move(lookup.value);
}

bool env_present(std::string_view name) {
    return lookup_env(name).state != EnvState::absent;
}

} // namespace platform::os
