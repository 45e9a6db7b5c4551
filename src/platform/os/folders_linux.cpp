#include <array>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "platform/os/folders.h"

namespace platform::os {
namespace {

std::string env_or(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    // The base-directory convention ignores relative values.
    if (value != nullptr && value[0] == '/')
        return value;
    return fallback;
}

// $HOME when it is absolute, else the user's entry in the password database, as GLib and
// most desktop programs do.
Expected<std::string, std::string> home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::string(home);
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return std::string(found->pw_dir);
    return unexpected(std::string("no home folder: HOME is not set"));
}

} // namespace

std::string current_folder() {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return "/";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

Expected<std::string, std::string> well_known_directory(std::string_view name,
                                                        std::string_view identifier) {
    auto found_home = home_folder();
    if (!found_home)
        return unexpected(std::move(found_home.error()));
    const std::string& home = *found_home;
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
    return unexpected("unknown folder `" + std::string(name) + "`");
}

} // namespace platform::os
