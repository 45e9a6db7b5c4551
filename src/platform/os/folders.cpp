#include "platform/os/folders.h"

namespace platform::os {

Expected<std::string, std::string> data_folder(std::string_view identifier) {
    return well_known_directory("appLocalData", identifier);
}

} // namespace platform::os
