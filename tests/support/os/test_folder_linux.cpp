#include <unistd.h>

#include "support/os/test_folder.h"

namespace test_support::os {

unsigned long process_id() {
    return static_cast<unsigned long>(::getpid());
}

void remove_tree(const std::filesystem::path& path, std::error_code& error) {
    std::filesystem::remove_all(path, error);
}

} // namespace test_support::os
