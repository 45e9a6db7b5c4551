// Variables that this process sets for itself and keeps from the programs it starts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::os {

// Sets variable `name` to `value` for this process only. A program it starts afterwards
// (start_process, open_in_browser) gets the variable as the process was given it: the value
// it had before the first such call, or none. For settings of a library of this process
// (the web-view engine's), which a program started from it must not take as its own.
// False when the system refuses the change; the process's environment is then as before.
bool set_own_env(std::wstring_view name, std::wstring_view value);

namespace detail {

// The value of variable `name` as the system reads it; nothing when it is absent.
std::optional<std::wstring> env_value(const std::wstring& name);

// The environment block for CreateProcessW with CREATE_UNICODE_ENVIRONMENT: this process's
// environment with its own variables as it was given them. Nothing when the process set no
// variable of its own: the started program inherits the environment as it stands.
std::optional<std::vector<wchar_t>> child_environment();

} // namespace detail
} // namespace platform::os
