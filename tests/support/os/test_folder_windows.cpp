#include <windows.h>

#include "support/os/test_folder.h"

namespace test_support::os {

unsigned long process_id() {
    return ::GetCurrentProcessId();
}

} // namespace test_support::os
