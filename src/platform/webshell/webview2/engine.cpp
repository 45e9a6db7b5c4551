#include "platform/webshell/webview2/engine.h"

namespace webshell::webview2 {
namespace {

// An entry point as the function type it has; GetProcAddress answers a generic one.
template <typename Function>
Function entry_point(HMODULE module, const char* name) {
    const FARPROC found = GetProcAddress(module, name);
    if (found == nullptr)
        return nullptr;
    // Through the type the compiler accepts as any function's.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

} // namespace

LoaderEngine::LoaderEngine(PCWSTR dll) {
    m_module = LoadLibraryExW(dll, nullptr,
                              LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (m_module == nullptr) {
        m_load_result = HRESULT_FROM_WIN32(GetLastError());
        // A failure that named no cause is still a failure.
        if (SUCCEEDED(m_load_result))
            m_load_result = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
        return;
    }
    m_create =
        entry_point<decltype(m_create)>(m_module, "CreateCoreWebView2EnvironmentWithOptions");
    m_version =
        entry_point<decltype(m_version)>(m_module, "GetAvailableCoreWebView2BrowserVersionString");
    if (m_create == nullptr || m_version == nullptr) {
        m_create = nullptr;
        m_version = nullptr;
        m_load_result = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    }
}

LoaderEngine::~LoaderEngine() {
    if (m_module != nullptr)
        FreeLibrary(m_module);
}

HRESULT LoaderEngine::create_environment(
    PCWSTR browser_folder, PCWSTR data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) {
    if (m_create == nullptr)
        return m_load_result;
    return m_create(browser_folder, data_folder, options, completed);
}

HRESULT LoaderEngine::available_version(PCWSTR browser_folder, LPWSTR* version) {
    *version = nullptr;
    if (m_version == nullptr)
        return m_load_result;
    return m_version(browser_folder, version);
}

Engine& installed_engine() {
    // Never unloaded: the engine's processes and callbacks may outlive any owner but the
    // process itself.
    static auto* engine = new LoaderEngine(loader_dll_name);
    return *engine;
}

} // namespace webshell::webview2
