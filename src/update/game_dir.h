// Where the game client's files live.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/base/expected.h"
#include "platform/os/env.h"

namespace murven {

using GameDirResult = platform::Expected<std::filesystem::path, std::string>;

inline constexpr std::string_view GAME_DIR_VARIABLE = "MURVEN_GAME_DIR";

// The value of MURVEN_GAME_DIR when it is present and valid UTF-8, taken as it is (the empty
// value gives the empty path); otherwise the folder of the running executable. Resolved
// anew on every call; touches nothing on disk.
GameDirResult game_dir();

// The same decision from its two inputs, so that every branch can be reached: `variable` is
// the looked-up MURVEN_GAME_DIR, and `executable_path` is asked only when it is not used.
using ExecutablePathSource = platform::Expected<std::filesystem::path, std::string> (*)();
GameDirResult game_dir_from(const platform::os::EnvLookup& variable,
                            ExecutablePathSource executable_path);

} // namespace murven
