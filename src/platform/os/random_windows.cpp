#include <climits>
#include <cstdio>
#include <string>

#include <windows.h>

// After windows.h, whose types it uses.
#include <bcrypt.h>

#include "platform/os/random.h"

namespace platform::os {

platform::Expected<void, std::string> random_bytes(void* out, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(out);
    while (size > 0) {
        const ULONG chunk = size > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(size);
        // The system's preferred generator, the one the system itself seeds and reseeds.
        const NTSTATUS status =
            ::BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(status));
            return platform::unexpected(std::string("BCryptGenRandom failed with status ") + code);
        }
        bytes += chunk;
        size -= chunk;
    }
    return {};
}

} // namespace platform::os
