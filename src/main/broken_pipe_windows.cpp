#include "main/startup.h"

namespace murven {

// Windows has no such signal: a write to a closed connection fails with an error code.
void ignore_broken_pipe() {}

} // namespace murven
