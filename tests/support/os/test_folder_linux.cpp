#include <unistd.h>

#include "support/os/test_folder.h"

namespace test_support::os {

unsigned long process_id() {
    return static_cast<unsigned long>(::getpid());
}

} // namespace test_support::os
