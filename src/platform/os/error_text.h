// The shared form of operating-system error texts.
#pragma once

#include <string>
#include <system_error>

namespace platform::os {

// The system's message for `code`, trailing white space removed, then " (os error N)".
std::string os_error_text(int code);
std::string os_error_text(const std::error_code& error);

} // namespace platform::os
