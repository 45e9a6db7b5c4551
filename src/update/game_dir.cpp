#include "update/game_dir.h"

#include "platform/os/executable_path.h"
#include "platform/os/path_text.h"

namespace murven {

GameDirResult game_dir_from(const platform::os::EnvLookup& variable,
                            ExecutablePathSource executable_path) {
    // A value that is not valid text falls through exactly as if the variable were unset.
    if (variable.state == platform::os::EnvState::present)
        return platform::os::path_from_utf8(variable.value);

    auto executable = executable_path();
    if (!executable)
        return platform::unexpected(std::move(executable).error());
    // A root alone ("/", or a drive on Windows) has no folder above it; parent_path() would
    // hand back the root itself.
    if (!executable->has_relative_path())
        return platform::unexpected(std::string("pasta do launcher não encontrada"));
    return executable->parent_path();
}

GameDirResult game_dir() {
    return game_dir_from(platform::os::lookup_env(GAME_DIR_VARIABLE),
                         &platform::os::executable_path);
}

} // namespace murven
