#include "platform/os/error.h"

#include "platform/os/error_text.h"

namespace platform::os {

Error error_from_code(int code) {
    return Error{code, error_kind(code), os_error_text(code)};
}

} // namespace platform::os
