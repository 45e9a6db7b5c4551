// Setting and removing process environment variables in tests. The values are set where the
// program's own lookup (platform/os/env.h) reads them: the C library's environment on
// Linux, the process environment block on Windows.
#pragma once

#include <string>

namespace test_support::os {

// `value` is UTF-8 (Linux also takes any other bytes); the empty value is kept, not
// removed. False when the system refuses.
bool set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);
// Windows has one variable for "HTTP_PROXY" and "http_proxy"; Linux has two.
bool env_names_ignore_case();

} // namespace test_support::os
