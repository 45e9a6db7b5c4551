// The shared form of operating-system error texts.
#pragma once

#include <string>
#include <system_error>

namespace platform::os {

// The system's message for `code`, trailing white space removed, then " (os error N)".
std::string os_error_text(int code);
// A code of the system or generic category reads as above; a code of any other category has
// no system message and gives its own message alone.
std::string os_error_text(const std::error_code& error);

} // namespace platform::os
