/*
 * Linux environment edits through setenv and unsetenv; the 1 passed to setenv overwrites an
 * existing value.
 */
#include <cstdlib>

#include "support/os/env.h"

namespace test_support::os {

bool set_env(const std::string& name, const std::string& value) {
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

void unset_env(const std::string& name) {
    ::unsetenv(name.c_str());
}

bool env_names_ignore_case() {
    return false;
}

} // namespace test_support::os
