// Folders that the system names: the current folder and the user's well-known folders.
// Paths are UTF-8 text in the system's own spelling.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/expected.h"

namespace platform::os {

// The process's current folder; the root folder when it cannot be read (removed meanwhile,
// or a parent that may not be listed).
std::string current_folder();

// A well-known folder of the user by name: "home", "data", "localData", "config", "cache",
// "temp", "download", "document", "desktop", "picture", and "appData", "appLocalData",
// "appConfig", "appCache" (the matching folder joined with the application `identifier`).
// Fails for a name it does not know, or when the user has no home folder.
Expected<std::string, std::string> well_known_directory(std::string_view name,
                                                        std::string_view identifier);

// Where the application `identifier` keeps its own data on this computer (the web views'
// storage): the "appLocalData" folder, the one way that folder is found.
Expected<std::string, std::string> data_folder(std::string_view identifier);

} // namespace platform::os
