// The fault seam's side inside the file calls. Internal to platform/os.
#pragma once

#include <filesystem>

#include "platform/os/file.h"

namespace platform::os::detail {

// 0, or the system code that the call must fail with.
int injected_fault(FileCall call, const std::filesystem::path& path);

// Whether a hook is set, so that a call given a native string builds the path for the hook
// only then.
bool fault_hook_armed();

} // namespace platform::os::detail
