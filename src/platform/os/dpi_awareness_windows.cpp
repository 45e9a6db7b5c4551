#include "platform/os/dpi_awareness_windows.h"

#include <windows.h>

namespace platform::os {
namespace {

// Each entry point is looked up when the process runs: the oldest systems the executable
// starts on lack the newer ones, and a missing import would stop it from starting at all.
template <typename Function>
Function entry_point(const wchar_t* module_name, const char* name) {
    HMODULE module = GetModuleHandleW(module_name);
    if (module == nullptr)
        module = LoadLibraryW(module_name);
    if (module == nullptr)
        return nullptr;
    // The system hands every entry point out under one type; the name says which it is.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
using GetContext = DPI_AWARENESS_CONTEXT(WINAPI*)();
using AwarenessOf = DPI_AWARENESS(WINAPI*)(DPI_AWARENESS_CONTEXT);
// shcore's SetProcessDpiAwareness (Windows 8.1) takes PROCESS_DPI_AWARENESS, an int.
using SetAwareness = HRESULT(WINAPI*)(int);
using SetAware = BOOL(WINAPI*)();
using IsAware = BOOL(WINAPI*)();

constexpr int process_per_monitor_dpi_aware = 2;

DpiAwareness current_awareness() {
    const auto thread_context =
        entry_point<GetContext>(L"user32.dll", "GetThreadDpiAwarenessContext");
    const auto awareness_of =
        entry_point<AwarenessOf>(L"user32.dll", "GetAwarenessFromDpiAwarenessContext");
    if (thread_context != nullptr && awareness_of != nullptr) {
        switch (awareness_of(thread_context())) {
        case DPI_AWARENESS_PER_MONITOR_AWARE:
            return DpiAwareness::per_monitor;
        case DPI_AWARENESS_SYSTEM_AWARE:
            return DpiAwareness::system;
        default:
            return DpiAwareness::unaware;
        }
    }
    const auto is_aware = entry_point<IsAware>(L"user32.dll", "IsProcessDPIAware");
    return is_aware != nullptr && is_aware() ? DpiAwareness::system : DpiAwareness::unaware;
}

} // namespace

DpiAwareness become_per_monitor_dpi_aware() {
    if (const auto set_context =
            entry_point<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
        // A refusal because the awareness is set already (by a manifest, or an earlier call)
        // ends the attempts: it cannot change any more.
        if (set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) ||
            GetLastError() == ERROR_ACCESS_DENIED)
            return current_awareness();
        if (set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE) ||
            GetLastError() == ERROR_ACCESS_DENIED)
            return current_awareness();
    }
    if (const auto set_awareness =
            entry_point<SetAwareness>(L"shcore.dll", "SetProcessDpiAwareness"))
        if (SUCCEEDED(set_awareness(process_per_monitor_dpi_aware)))
            return current_awareness();
    if (const auto set_aware = entry_point<SetAware>(L"user32.dll", "SetProcessDPIAware"))
        set_aware();
    return current_awareness();
}

} // namespace platform::os
