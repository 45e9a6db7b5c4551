#include "platform/webshell/webview2/environment_options.h"

#include <atomic>
#include <cstring>
#include <string>

namespace webshell::webview2 {
namespace {

// A copy of `text` that the engine frees with CoTaskMemFree.
HRESULT co_copy(std::wstring_view text, LPWSTR* out) {
    if (out == nullptr)
        return E_POINTER;
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (copy == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(copy, text.data(), text.size() * sizeof(wchar_t));
    copy[text.size()] = L'\0';
    *out = copy;
    return S_OK;
}

// Reference counting and QueryInterface for an object that answers `iids`.
template <class Self>
class Unknown {
public:
    ULONG add_ref() { return ++m_references; }
    ULONG release(Self* self) {
        const ULONG left = --m_references;
        if (left == 0)
            delete self;
        return left;
    }

private:
    std::atomic<ULONG> m_references{1};
};

// COM objects, deleted by their own Release() only (as Handler in com.h says).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class SchemeRegistration final : public ICoreWebView2CustomSchemeRegistration {
public:
    explicit SchemeRegistration(std::wstring scheme) : m_scheme(std::move(scheme)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) ||
            IsEqualIID(iid, IID_ICoreWebView2CustomSchemeRegistration)) {
            *out = static_cast<ICoreWebView2CustomSchemeRegistration*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_unknown.add_ref(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_unknown.release(this); }

    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
        return co_copy(m_scheme, name);
    }
    // The pages' origin stays a plain (not secure) one, as on the other systems.
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override {
        if (secure == nullptr)
            return E_POINTER;
        *secure = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return E_NOTIMPL; }
    // No other origin may request the pages' resources.
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
        if (count == nullptr || origins == nullptr)
            return E_POINTER;
        *count = 0;
        *origins = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_NOTIMPL; }
    // "webshell://localhost/...": the host names the origin.
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override {
        if (has == nullptr)
            return E_POINTER;
        *has = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return E_NOTIMPL; }

private:
    ~SchemeRegistration() = default;
    friend class Unknown<SchemeRegistration>;

    Unknown<SchemeRegistration> m_unknown;
    std::wstring m_scheme;
};

class Options final : public ICoreWebView2EnvironmentOptions,
                      public ICoreWebView2EnvironmentOptions4 {
public:
    Options(std::wstring scheme, std::wstring browser_arguments)
        : m_registration(new SchemeRegistration(std::move(scheme))),
          m_browser_arguments(std::move(browser_arguments)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions))
            *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
        else if (IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions4))
            *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_unknown.add_ref(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_unknown.release(this); }

    // Nothing else of the engine is changed: the system's language, single sign-on off.
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return co_copy(m_browser_arguments, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return co_copy(L"", value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
    // The oldest runtime that has everything of the SDK the backend was built with.
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return co_copy(WEBSHELL_WEBVIEW2_TARGET_VERSION, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (allow == nullptr)
            return E_POINTER;
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
        return E_NOTIMPL;
    }

    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
        UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
        if (count == nullptr || registrations == nullptr)
            return E_POINTER;
        auto* array = static_cast<ICoreWebView2CustomSchemeRegistration**>(
            CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*)));
        if (array == nullptr)
            return E_OUTOFMEMORY;
        m_registration->AddRef();
        array[0] = m_registration.get();
        *count = 1;
        *registrations = array;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
        return E_NOTIMPL;
    }

private:
    ~Options() = default;
    friend class Unknown<Options>;

    Unknown<Options> m_unknown;
    Com<ICoreWebView2CustomSchemeRegistration> m_registration;
    std::wstring m_browser_arguments;
};
#pragma GCC diagnostic pop

} // namespace

Com<ICoreWebView2EnvironmentOptions> environment_options(std::wstring scheme,
                                                         std::wstring browser_arguments) {
    return Com<ICoreWebView2EnvironmentOptions>(
        new Options(std::move(scheme), std::move(browser_arguments)));
}

} // namespace webshell::webview2
