// Opening a web address in the user's browser.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/expected.h"

namespace platform::os {

// Starts the desktop's opener program (found on PATH) with `address` as its one and only
// argument and returns as soon as it runs; it is never waited for and leaves no zombie.
// Errors: "program not found" when the opener is on no PATH folder, otherwise the
// system's text for the start failure (os_error_text).
Expected<void, std::string> open_in_browser(std::string_view address);

} // namespace platform::os
