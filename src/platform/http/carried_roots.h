// The root certificate authorities that the program carries, as one PEM text.
#pragma once

#include <string_view>

namespace platform::http {

// The committed public roots (tools/make-root-bundle), followed by the extra root of a test
// or demo build when one was configured. Servers are checked against these alone.
std::string_view carried_roots();

} // namespace platform::http
