#include <array>
#include <cstdlib>

#include "platform/webshell/facilities.h"

namespace webshell {
namespace {

std::string env_or(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    // The base-directory convention ignores relative values.
    if (value != nullptr && value[0] == '/')
        return value;
    return fallback;
}

} // namespace

platform::Expected<std::string, std::string> well_known_directory(std::string_view name,
                                                                  std::string_view identifier) {
    const char* home_value = std::getenv("HOME");
    if (home_value == nullptr || home_value[0] != '/')
        return platform::unexpected(std::string("no home folder: HOME is not set"));
    const std::string home = home_value;
    const std::string data = env_or("XDG_DATA_HOME", home + "/.local/share");
    const std::string config = env_or("XDG_CONFIG_HOME", home + "/.config");
    const std::string cache = env_or("XDG_CACHE_HOME", home + "/.cache");
    const std::string app = "/" + std::string(identifier);
    struct Row {
        std::string_view name;
        std::string path;
    };
    const std::array<Row, 14> rows{{
        {"home", home},
        {"data", data},
        {"localData", data},
        {"config", config},
        {"cache", cache},
        {"temp", env_or("TMPDIR", "/tmp")},
        {"appData", data + app},
        {"appLocalData", data + app},
        {"appConfig", config + app},
        {"appCache", cache + app},
        {"download", home + "/Downloads"},
        {"document", home + "/Documents"},
        {"desktop", home + "/Desktop"},
        {"picture", home + "/Pictures"},
    }};
    for (const Row& row : rows) {
        if (row.name == name)
            return row.path;
    }
    return platform::unexpected("unknown folder `" + std::string(name) + "`");
}

} // namespace webshell
