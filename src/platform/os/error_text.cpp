#include "platform/os/error_text.h"

namespace platform::os {

std::string format_os_error(std::string_view message, int code, std::string_view detail) {
    std::string text(message);
    text += " (os error ";
    text += std::to_string(code);
    if (!detail.empty()) {
        text += ", ";
        text += detail;
    }
    text += ')';
    return text;
}

std::string os_error_text(int code) {
    return format_os_error(system_message(code), code);
}

} // namespace platform::os
