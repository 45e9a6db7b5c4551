// The fault seam's side inside the file calls. Internal to platform/os.
#pragma once

#include <filesystem>

#include "platform/os/file.h"

namespace platform::os::detail {

// 0, or the system code that the call must fail with.
int injected_fault(FileCall call, const std::filesystem::path& path);

} // namespace platform::os::detail
