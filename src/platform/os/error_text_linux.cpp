#include <cstring>
#include <string>

#include "platform/os/error_text.h"

namespace platform::os {

namespace {

// strerror_r comes in two shapes (GNU returns the text, XSI fills the buffer and returns a
// status); overloading on the result picks the right reading for whichever libc we get.
[[maybe_unused]] const char* strerror_result(const char* gnu_text, const char*) {
    return gnu_text;
}
[[maybe_unused]] const char* strerror_result(int xsi_status, const char* buffer) {
    return xsi_status == 0 ? buffer : nullptr;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                             text.back() == '\r' || text.back() == '\v' || text.back() == '\f'))
        text.pop_back();
    return text;
}

} // namespace

std::string os_error_text(int code) {
    char buffer[256] = {};
    const char* message = strerror_result(strerror_r(code, buffer, sizeof buffer), buffer);
    std::string text =
        message != nullptr ? trimmed(message) : "Unknown error " + std::to_string(code);
    return text + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(const std::error_code& error) {
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return os_error_text(error.value());
    // A code of some other domain has no system message; its own message stands alone.
    return trimmed(error.message());
}

} // namespace platform::os
