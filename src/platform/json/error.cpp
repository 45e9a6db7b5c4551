#include "platform/json/error.h"

namespace platform::json {

std::string Error::text() const {
    return what + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

} // namespace platform::json
