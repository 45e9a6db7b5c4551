#include "platform/os/file.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/os/file_fault.h"

namespace platform::os {

namespace {

std::atomic<bool> g_armed{false};
std::mutex g_hook_mutex;
std::shared_ptr<const FaultHook> g_hook;

} // namespace

void set_file_fault_hook(FaultHook hook) {
    const std::lock_guard lock(g_hook_mutex);
    g_hook = hook ? std::make_shared<const FaultHook>(std::move(hook)) : nullptr;
    g_armed.store(g_hook != nullptr);
}

namespace detail {

bool fault_hook_armed() {
    return g_armed.load(std::memory_order_relaxed);
}

int injected_fault(FileCall call, const std::filesystem::path& path) {
    // The common case, no hook, costs one load.
    if (!g_armed.load(std::memory_order_relaxed))
        return 0;
    std::shared_ptr<const FaultHook> hook;
    {
        const std::lock_guard lock(g_hook_mutex);
        hook = g_hook;
    }
    return hook ? (*hook)(call, path) : 0;
}

} // namespace detail

} // namespace platform::os
