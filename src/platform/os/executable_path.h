// The full path of the running executable.
#pragma once

#include <filesystem>
#include <string>

#include "platform/base/expected.h"

namespace platform::os {

// The path, or the system's error text (os_error_text).
Expected<std::filesystem::path, std::string> executable_path();

} // namespace platform::os
