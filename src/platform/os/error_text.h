// The shared form of operating-system error texts.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace platform::os {

// The system's message for `code` in the user's language as UTF-8, trailing white space
// removed; "Unknown error N" when the system has none.
std::string system_message(int code);

// "<message> (os error <code>)", or "<message> (os error <code>, <detail>)" with a detail:
// the one place where that form is written.
std::string format_os_error(std::string_view message, int code, std::string_view detail = {});

// format_os_error(system_message(code), code).
std::string os_error_text(int code);
// A code of the system or generic category reads as above; a code of any other category has
// no system message and gives its own message alone.
std::string os_error_text(const std::error_code& error);

} // namespace platform::os
