// Reading an image file whole, for a page that names one by its path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/expected.h"

namespace platform::os {

// The bytes of the regular file at `path` (UTF-8), at most `max_bytes`. Opening never waits
// (a named pipe given as the path must not hang the caller). Errors read
// "cannot read image file `<path>`: " followed by the system's text (os_error_text),
// "not a regular file" or "larger than <N> MiB".
Expected<std::vector<std::uint8_t>, std::string> read_image_file(const std::string& path,
                                                                 std::size_t max_bytes);

} // namespace platform::os
