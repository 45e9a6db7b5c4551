#include "standin.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/os/utf16_windows.h"
#include "platform/webshell/webview2/com.h"
#include "webview2_stubs.h"

// COM objects end in their own Release(), which deletes them as the class they are; nothing
// deletes them through an interface, which has no virtual destructor by design.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace standin {
namespace {

using webshell::webview2::Com;
using webshell::webview2::CoText;

constexpr HRESULT invalid_state = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
constexpr UINT run_message = WM_APP + 0x57;
constexpr wchar_t window_class[] = L"standin.engine";

std::atomic<long> g_live{0};
int g_quits = 0;

std::string utf8(std::wstring_view text) {
    return platform::os::detail::to_utf8(text).value_or(std::string());
}
std::wstring utf16(std::string_view text) {
    return platform::os::detail::to_utf16(text).value_or(std::wstring());
}

// A copy of `text` for the caller to free with CoTaskMemFree, as the engine hands out texts.
HRESULT co_text(std::wstring_view text, LPWSTR* out) {
    if (out == nullptr)
        return E_POINTER;
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(copy, text.data(), text.size() * sizeof(wchar_t));
    copy[text.size()] = L'\0';
    *out = copy;
    return S_OK;
}
HRESULT co_text(std::string_view text, LPWSTR* out) {
    return co_text(utf16(text), out);
}

template <class T>
HRESULT hand_out(T* object, T** out) {
    if (out == nullptr)
        return E_POINTER;
    if (object != nullptr)
        object->AddRef();
    *out = object;
    return S_OK;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A filter's address pattern: '*' stands for any run of characters.
bool wildcard_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// The source kind the engine reports for a request from `source`: a frame's is the
// document's.
COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source_kind(RequestSource source) {
    switch (source) {
    case RequestSource::shared_worker:
        return COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER;
    case RequestSource::service_worker:
        return COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER;
    case RequestSource::page:
    case RequestSource::frame:
        break;
    }
    return COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
}

// Reference counting, QueryInterface over the generated class's chain of interfaces and the
// BOOL properties, kept by name.
template <class Stub>
class Object : public Stub {
public:
    explicit Object(Engine& engine, std::size_t interfaces = Stub::chain_length)
        : m_engine(engine), m_interfaces(std::min(interfaces, Stub::chain_length)) {
        ++g_live;
    }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        bool known = IsEqualIID(iid, IID_IUnknown);
        for (std::size_t i = 0; i < m_interfaces && !known; ++i)
            known = IsEqualIID(iid, Stub::chain(i));
        if (!known)
            return E_NOINTERFACE;
        // One chain of single inheritance: every interface starts at the same address.
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT set_flag(const char* name, BOOL value) override {
        m_engine.check_thread();
        if (refused())
            return invalid_state;
        flags()[name] = value;
        return S_OK;
    }
    HRESULT get_flag(const char* name, BOOL* value) override {
        m_engine.check_thread();
        if (value == nullptr)
            return E_POINTER;
        if (refused())
            return invalid_state;
        const auto found = flags().find(name);
        *value = found == flags().end() ? FALSE : found->second;
        return S_OK;
    }
    BOOL flag(const char* name) {
        const auto found = flags().find(name);
        return found == flags().end() ? FALSE : found->second;
    }

protected:
    virtual ~Object() { --g_live; }
    virtual std::map<std::string, BOOL, std::less<>>& flags() { return m_flags; }
    // Whether the object's web view is closed, so that its calls fail.
    virtual bool refused() { return false; }

    Engine& m_engine;

private:
    std::size_t m_interfaces;
    std::atomic<ULONG> m_references{1};
    std::map<std::string, BOOL, std::less<>> m_flags;
};

// Creates an object with its first reference in the returned owner.
template <class T, class... Args>
Com<T> make(Args&&... args) {
    return Com<T>(new T(std::forward<Args>(args)...));
}

class Deferral final : public Object<stubs::Deferral> {
public:
    Deferral(Engine& engine, std::function<void()> completed)
        : Object(engine), m_completed(std::move(completed)) {}
    HRESULT STDMETHODCALLTYPE Complete() override {
        m_engine.check_thread();
        if (!m_completed)
            return invalid_state;
        // Completing runs from the loop, as the engine takes it up there.
        m_engine.later(std::exchange(m_completed, nullptr));
        return S_OK;
    }

private:
    std::function<void()> m_completed;
};

class ResponseHeaders final : public Object<stubs::ResponseHeaders> {
public:
    ResponseHeaders(Engine& engine, std::string* text) : Object(engine), m_text(text) {}
    HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
        m_engine.check_thread();
        if (!m_text->empty())
            *m_text += "\r\n";
        *m_text += utf8(name) + ": " + utf8(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override {
        m_engine.check_thread();
        if (value == nullptr)
            return E_POINTER;
        Response response;
        response.headers = *m_text;
        *value = response.header(utf8(name)).has_value();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
        m_engine.check_thread();
        Response response;
        response.headers = *m_text;
        const auto found = response.header(utf8(name));
        if (!found)
            return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        return co_text(*found, value);
    }

private:
    // The response's own text, which outlives this view of it while the response lives.
    std::string* m_text;
    Com<IUnknown> m_response;
    friend class ResponseObject;
};

class ResponseObject final : public Object<stubs::ResourceResponse> {
public:
    ResponseObject(Engine& engine, IStream* content, int status, std::string reason,
                   std::string headers)
        : Object(engine), m_content(Com<IStream>::share(content)), m_status(status),
          m_reason(std::move(reason)), m_headers(std::move(headers)) {}

    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
        return hand_out(m_content.get(), content);
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
        m_content = Com<IStream>::share(content);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override {
        if (headers == nullptr)
            return E_POINTER;
        auto* view = new ResponseHeaders(m_engine, &m_headers);
        // The headers keep the response, whose text they change, alive.
        view->m_response = Com<IUnknown>::share(static_cast<IUnknown*>(this));
        *headers = view;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
        if (status == nullptr)
            return E_POINTER;
        *status = m_status;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
        m_status = status;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override {
        return co_text(m_reason, reason);
    }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
        m_reason = utf8(reason);
        return S_OK;
    }

    // What the page receives: the stream read from its start to its end.
    Response read() const {
        Response response;
        response.status = m_status;
        response.reason = m_reason;
        response.headers = m_headers;
        if (m_content) {
            const LARGE_INTEGER start{};
            m_content->Seek(start, STREAM_SEEK_SET, nullptr);
            std::uint8_t buffer[65536];
            ULONG got = 0;
            while (SUCCEEDED(m_content->Read(buffer, sizeof buffer, &got)) && got > 0)
                response.body.insert(response.body.end(), buffer, buffer + got);
        }
        return response;
    }

private:
    Com<IStream> m_content;
    int m_status;
    std::string m_reason;
    std::string m_headers;
};

class RequestObject final : public Object<stubs::ResourceRequest> {
public:
    RequestObject(Engine& engine, std::string uri) : Object(engine), m_uri(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        m_engine.check_thread();
        return co_text(m_uri, uri);
    }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
        m_engine.check_thread();
        return co_text(std::string_view("GET"), method);
    }

private:
    std::string m_uri;
};

class ResourceArgs final : public Object<stubs::ResourceRequestedArgs> {
public:
    ResourceArgs(Engine& engine, std::string uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                 COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source)
        : Object(engine), m_request(make<RequestObject>(engine, std::move(uri))),
          m_context(context), m_source(source) {}

    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        m_engine.check_thread();
        return hand_out<ICoreWebView2WebResourceRequest>(m_request.get(), request);
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
        m_engine.check_thread();
        return hand_out<ICoreWebView2WebResourceResponse>(m_response.get(), response);
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        m_engine.check_thread();
        if (m_settled)
            return invalid_state;
        // Only the engine's own responses can be sent.
        m_response = Com<ResponseObject>::share(static_cast<ResponseObject*>(response));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
        m_engine.check_thread();
        if (deferral == nullptr)
            return E_POINTER;
        m_deferred = true;
        *deferral = new Deferral(m_engine, [this, self = Com<ResourceArgs>::share(this)] {
            m_deferred = false;
            settle();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
        m_engine.check_thread();
        if (context == nullptr)
            return E_POINTER;
        *context = m_context;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    get_RequestedSourceKind(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* kind) override {
        m_engine.check_thread();
        if (kind == nullptr)
            return E_POINTER;
        *kind = m_source;
        return S_OK;
    }

    // Called once the handlers returned: settles now unless a deferral holds the request.
    void handlers_done(std::function<void(RequestResult)> settled) {
        m_on_settled = std::move(settled);
        if (!m_deferred)
            settle();
    }
    bool deferred() const { return m_deferred; }

private:
    void settle() {
        if (m_settled)
            return;
        m_settled = true;
        RequestResult result;
        result.outcome =
            m_response ? RequestResult::Outcome::answered : RequestResult::Outcome::network;
        if (m_response)
            result.response = m_response->read();
        if (m_on_settled)
            m_on_settled(std::move(result));
    }

    Com<RequestObject> m_request;
    Com<ResponseObject> m_response;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT m_context;
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS m_source;
    bool m_deferred = false;
    bool m_settled = false;
    std::function<void(RequestResult)> m_on_settled;
};

class NavigationArgs final : public Object<stubs::NavigationStartingArgs> {
public:
    NavigationArgs(Engine& engine, std::string uri, UINT64 id, bool user)
        : Object(engine), m_uri(std::move(uri)), m_id(id) {
        flags()["IsUserInitiated"] = user ? TRUE : FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        m_engine.check_thread();
        return co_text(m_uri, uri);
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        if (id == nullptr)
            return E_POINTER;
        *id = m_id;
        return S_OK;
    }

private:
    std::string m_uri;
    UINT64 m_id;
};

class ContentLoadingArgs final : public Object<stubs::ContentLoadingArgs> {
public:
    ContentLoadingArgs(Engine& engine, UINT64 id) : Object(engine), m_id(id) {}
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        if (id == nullptr)
            return E_POINTER;
        *id = m_id;
        return S_OK;
    }

private:
    UINT64 m_id;
};

class MessageArgs final : public Object<stubs::MessageArgs> {
public:
    MessageArgs(Engine& engine, std::string source, std::optional<std::string> text,
                std::string json)
        : Object(engine), m_source(std::move(source)), m_text(std::move(text)),
          m_json(std::move(json)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        m_engine.check_thread();
        return co_text(m_source, source);
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
        m_engine.check_thread();
        return co_text(m_json, json);
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
        m_engine.check_thread();
        if (text == nullptr)
            return E_POINTER;
        if (!m_text) {
            *text = nullptr;
            return E_INVALIDARG;
        }
        return co_text(*m_text, text);
    }

private:
    std::string m_source;
    std::optional<std::string> m_text;
    std::string m_json;
};

class NewWindowArgs final : public Object<stubs::NewWindowArgs> {
public:
    NewWindowArgs(Engine& engine, std::string uri) : Object(engine), m_uri(std::move(uri)) {
        flags()["IsUserInitiated"] = TRUE;
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        m_engine.check_thread();
        return co_text(m_uri, uri);
    }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* view) override {
        m_engine.check_thread();
        m_new_window = Com<ICoreWebView2>::share(view);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** view) override {
        return hand_out(m_new_window.get(), view);
    }
    bool has_new_window() const { return static_cast<bool>(m_new_window); }

private:
    std::string m_uri;
    Com<ICoreWebView2> m_new_window;
};

class ProcessFailedArgs final : public Object<stubs::ProcessFailedArgs> {
public:
    ProcessFailedArgs(Engine& engine, COREWEBVIEW2_PROCESS_FAILED_KIND kind)
        : Object(engine), m_kind(kind) {}
    HRESULT STDMETHODCALLTYPE
    get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
        m_engine.check_thread();
        if (kind == nullptr)
            return E_POINTER;
        *kind = m_kind;
        return S_OK;
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND m_kind;
};

class MenuItemObject final : public Object<stubs::MenuItem> {
public:
    MenuItemObject(Engine& engine, MenuEntry entry) : Object(engine), m_entry(std::move(entry)) {
        flags()["IsEnabled"] = TRUE;
    }
    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override {
        m_engine.check_thread();
        return co_text(m_entry.name, name);
    }
    HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* label) override {
        m_engine.check_thread();
        return co_text(m_entry.name, label);
    }
    HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* kind) override {
        m_engine.check_thread();
        if (kind == nullptr)
            return E_POINTER;
        *kind = m_entry.kind;
        return S_OK;
    }
    const std::string& name() const { return m_entry.name; }

private:
    MenuEntry m_entry;
};

class MenuItems final : public Object<stubs::MenuItems> {
public:
    MenuItems(Engine& engine, const std::vector<MenuEntry>& entries) : Object(engine) {
        for (const MenuEntry& entry : entries)
            m_items.push_back(make<MenuItemObject>(engine, entry));
    }
    HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) override {
        m_engine.check_thread();
        if (count == nullptr)
            return E_POINTER;
        *count = static_cast<UINT32>(m_items.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index,
                                              ICoreWebView2ContextMenuItem** item) override {
        m_engine.check_thread();
        if (index >= m_items.size())
            return E_INVALIDARG;
        return hand_out<ICoreWebView2ContextMenuItem>(m_items[index].get(), item);
    }
    HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
        m_engine.check_thread();
        if (index >= m_items.size())
            return E_INVALIDARG;
        m_items.erase(m_items.begin() + index);
        return S_OK;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        out.reserve(m_items.size());
        for (const auto& item : m_items)
            out.push_back(item->name());
        return out;
    }

private:
    std::vector<Com<MenuItemObject>> m_items;
};

class ContextMenuArgs final : public Object<stubs::ContextMenuArgs> {
public:
    ContextMenuArgs(Engine& engine, const std::vector<MenuEntry>& entries)
        : Object(engine), m_items(make<MenuItems>(engine, entries)) {}
    HRESULT STDMETHODCALLTYPE
    get_MenuItems(ICoreWebView2ContextMenuItemCollection** items) override {
        m_engine.check_thread();
        return hand_out<ICoreWebView2ContextMenuItemCollection>(m_items.get(), items);
    }
    std::vector<std::string> names() const { return m_items->names(); }

private:
    Com<MenuItems> m_items;
};

class SettingsObject final : public Object<stubs::Settings> {
public:
    SettingsObject(Engine& engine, View& view) : Object(engine), m_view(view) {}

protected:
    std::map<std::string, BOOL, std::less<>>& flags() override { return m_view.state().settings; }
    bool refused() override { return m_view.state().closed; }

private:
    View& m_view;
};

} // namespace

// One web view: its events, its documents and what it was asked.
class WebViewObject final : public Object<stubs::WebView> {
public:
    WebViewObject(Engine& engine, View& view, std::size_t interfaces)
        : Object(engine, interfaces), m_view(view) {}

    ViewState& state() { return m_view.state(); }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        m_engine.check_thread();
        if (settings == nullptr)
            return E_POINTER;
        if (state().closed)
            return invalid_state;
        *settings = new SettingsObject(m_engine, m_view);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
        m_engine.check_thread();
        if (state().closed)
            return invalid_state;
        return co_text(m_view.source(), uri);
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        m_engine.check_thread();
        if (state().closed)
            return invalid_state;
        if (uri == nullptr)
            return E_INVALIDARG;
        const std::string target = utf8(uri);
        state().navigations.push_back(target);
        m_engine.later([this, self = Com<WebViewObject>::share(this), target] {
            navigate(target, false, nullptr);
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reload() override {
        m_engine.check_thread();
        if (state().closed)
            return invalid_state;
        const std::string target = m_view.source();
        m_engine.later([this, self = Com<WebViewObject>::share(this), target] {
            navigate(target, false, nullptr);
        });
        return S_OK;
    }

    // NOLINTBEGIN(bugprone-macro-parentheses): HANDLER is a type.
#define STANDIN_EVENT(NAME, HANDLER)                                                               \
    HRESULT STDMETHODCALLTYPE add_##NAME(HANDLER* handler, EventRegistrationToken* token)          \
        override {                                                                                 \
        return add(#NAME, handler, token);                                                         \
    }                                                                                              \
    HRESULT STDMETHODCALLTYPE remove_##NAME(EventRegistrationToken token) override {               \
        return remove(#NAME, token);                                                               \
    }
    STANDIN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    STANDIN_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    STANDIN_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
    STANDIN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
    STANDIN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
    STANDIN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
    STANDIN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
    STANDIN_EVENT(ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler)
#undef STANDIN_EVENT
    // NOLINTEND(bugprone-macro-parentheses)

    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        m_engine.check_thread();
        if (state().closed)
            return invalid_state;
        if (script == nullptr)
            return E_INVALIDARG;
        auto done =
            Com<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler);
        // In effect for the documents created once it is added, which the completion says.
        m_engine.later([this, self = Com<WebViewObject>::share(this), text = utf8(script), done] {
            if (state().closed)
                return;
            state().scripts.push_back(text);
            const std::wstring id = std::to_wstring(state().scripts.size());
            if (done)
                done->Invoke(S_OK, id.c_str());
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
        m_engine.check_thread();
        if (state().closed)
            return invalid_state;
        state().executed.push_back(utf8(script == nullptr ? L"" : script));
        auto done = Com<ICoreWebView2ExecuteScriptCompletedHandler>::share(handler);
        m_engine.later([done] {
            if (done)
                done->Invoke(S_OK, L"null");
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
        m_engine.check_thread();
        if (state().closed)
            return invalid_state;
        state().posted.push_back(utf8(text == nullptr ? L"" : text));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        m_engine.check_thread();
        if (state().closed)
            return invalid_state;
        state().posted.push_back("json:" + utf8(json == nullptr ? L"" : json));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
        LPCWSTR method, LPCWSTR parameters,
        ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) override {
        m_engine.check_thread();
        if (state().closed)
            return invalid_state;
        state().protocol_calls.push_back(utf8(method == nullptr ? L"" : method) + " " +
                                         utf8(parameters == nullptr ? L"" : parameters));
        auto done = Com<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>::share(handler);
        m_engine.later([done] {
            if (done)
                done->Invoke(S_OK, L"{}");
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
        const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        m_engine.check_thread();
        if (state().closed)
            return invalid_state;
        state().filters.push_back({utf8(uri == nullptr ? L"" : uri), context,
                                   COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT, false});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
        const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
        const COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
        m_engine.check_thread();
        if (state().closed)
            return invalid_state;
        if (static_cast<UINT32>(kinds) == 0)
            return E_INVALIDARG;
        state().filters.push_back(
            {utf8(uri == nullptr ? L"" : uri), context, static_cast<UINT32>(kinds), true});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
        const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
        const COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
        m_engine.check_thread();
        if (state().closed)
            return invalid_state;
        auto& filters = state().filters;
        const std::string text = utf8(uri == nullptr ? L"" : uri);
        const auto bits = static_cast<UINT32>(kinds);
        const auto found = std::find_if(filters.begin(), filters.end(), [&](const Filter& f) {
            return f.names_sources && f.uri == text && f.context == context &&
                   (f.source_kinds & bits) != 0;
        });
        if (found == filters.end())
            return E_INVALIDARG;
        // The sources not named stay.
        found->source_kinds &= ~bits;
        if (found->source_kinds == 0)
            filters.erase(found);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
        const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        m_engine.check_thread();
        if (state().closed)
            return invalid_state;
        auto& filters = state().filters;
        const std::string text = utf8(uri == nullptr ? L"" : uri);
        const auto found = std::find_if(filters.begin(), filters.end(), [&](const Filter& f) {
            return !f.names_sources && f.uri == text && f.context == context;
        });
        if (found == filters.end())
            return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        filters.erase(found);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
        m_engine.check_thread();
        if (state().closed)
            return invalid_state;
        if (flag("AreDevToolsEnabled"))
            state().devtools_opened = true;
        return S_OK;
    }

    // The engine's side.

    // Releases every handler: a closed web view calls none again.
    void close(bool by_close) {
        state().closed = true;
        state().closed_by_close = state().closed_by_close || by_close;
        m_events.clear();
        state().handlers.clear();
    }

    template <class Handler, class Args>
    bool raise(const char* event, Args* args) {
        // A copy: a handler may remove itself, or close the web view.
        const auto found = m_events.find(event);
        if (found == m_events.end() || found->second.empty())
            return false;
        const auto entries = found->second;
        for (const auto& [token, handler] : entries)
            static_cast<Handler*>(handler.get())->Invoke(this, args);
        return true;
    }

    // Runs a navigation of the top frame to `uri`; `done` learns whether it committed.
    void navigate(const std::string& uri, bool user, const std::function<void(bool)>& done) {
        if (state().closed) {
            if (done)
                done(false);
            return;
        }
        const UINT64 id = ++m_navigation_id;
        auto args = make<NavigationArgs>(m_engine, uri, id, user);
        raise<ICoreWebView2NavigationStartingEventHandler>("NavigationStarting", args.get());
        if (args->flag("Cancel") || state().closed) {
            if (done)
                done(false);
            return;
        }
        // The document itself comes through the web-resource handler; it is committed
        // however it was answered.
        serve(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, RequestSource::page,
              [this, self = Com<WebViewObject>::share(this), uri, id, done](const RequestResult&) {
                  if (state().closed) {
                      if (done)
                          done(false);
                      return;
                  }
                  state().documents.push_back({uri, state().scripts});
                  auto loading = make<ContentLoadingArgs>(m_engine, id);
                  raise<ICoreWebView2ContentLoadingEventHandler>("ContentLoading", loading.get());
                  if (done)
                      done(true);
              });
    }

    bool frame_navigates(const std::string& uri) {
        if (state().closed)
            return false;
        auto args = make<NavigationArgs>(m_engine, uri, ++m_navigation_id, false);
        raise<ICoreWebView2NavigationStartingEventHandler>("FrameNavigationStarting", args.get());
        return !args->flag("Cancel");
    }

    // Asks the handler for `uri` when a filter covers it; `settled` gets the outcome.
    void serve(const std::string& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
               RequestSource source, const std::function<void(RequestResult)>& done) {
        // Recorded as it ends, whenever that is.
        const auto settled = [this, self = Com<WebViewObject>::share(this), uri,
                              done](const RequestResult& result) {
            state().requests.emplace_back(uri, result);
            done(result);
        };
        const COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kind = source_kind(source);
        const bool filtered =
            std::any_of(state().filters.begin(), state().filters.end(), [&](const Filter& f) {
                return wildcard_match(f.uri, uri) &&
                       (f.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ||
                        f.context == context) &&
                       (f.source_kinds & static_cast<UINT32>(kind)) != 0 &&
                       (source != RequestSource::frame || f.names_sources);
            });
        if (!filtered || state().closed) {
            settled(RequestResult{});
            return;
        }
        auto args = make<ResourceArgs>(m_engine, uri, context, kind);
        if (!raise<ICoreWebView2WebResourceRequestedEventHandler>("WebResourceRequested",
                                                                  args.get())) {
            settled(RequestResult{});
            return;
        }
        args->handlers_done(settled);
    }

    bool message(const std::string& source, std::optional<std::string> text,
                 const std::string& json) {
        if (state().closed || !flag("IsWebMessageEnabled"))
            return false;
        auto args = make<MessageArgs>(m_engine, source, std::move(text), json);
        return raise<ICoreWebView2WebMessageReceivedEventHandler>("WebMessageReceived", args.get());
    }

    bool new_window(const std::string& uri) {
        if (state().closed)
            return false;
        auto args = make<NewWindowArgs>(m_engine, uri);
        raise<ICoreWebView2NewWindowRequestedEventHandler>("NewWindowRequested", args.get());
        // Handled without a web view of the application's: no window at all.
        return !args->flag("Handled") || args->has_new_window();
    }

    MenuOutcome context_menu(const std::vector<MenuEntry>& entries) {
        MenuOutcome outcome;
        if (state().closed)
            return outcome;
        auto args = make<ContextMenuArgs>(m_engine, entries);
        raise<ICoreWebView2ContextMenuRequestedEventHandler>("ContextMenuRequested", args.get());
        outcome.handled = args->flag("Handled") != FALSE;
        outcome.entries = args->names();
        return outcome;
    }

    void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
        auto args = make<ProcessFailedArgs>(m_engine, kind);
        raise<ICoreWebView2ProcessFailedEventHandler>("ProcessFailed", args.get());
    }

protected:
    std::map<std::string, BOOL, std::less<>>& flags() override {
        return state().settings;
    }
    bool refused() override {
        return state().closed;
    }

private:
    HRESULT add(const char* event, IUnknown* handler, EventRegistrationToken* token) {
        m_engine.check_thread();
        if (state().closed)
            return invalid_state;
        if (handler == nullptr || token == nullptr)
            return E_POINTER;
        token->value = ++m_last_token;
        m_events[event].emplace_back(token->value, Com<IUnknown>::share(handler));
        state().handlers[event] = m_events[event].size();
        return S_OK;
    }
    HRESULT remove(const char* event, EventRegistrationToken token) {
        m_engine.check_thread();
        if (state().closed)
            return invalid_state;
        auto& list = m_events[event];
        std::erase_if(list, [&](const auto& entry) { return entry.first == token.value; });
        state().handlers[event] = list.size();
        return S_OK;
    }

    View& m_view;
    std::map<std::string, std::vector<std::pair<INT64, Com<IUnknown>>>, std::less<>> m_events;
    INT64 m_last_token = 0;
    UINT64 m_navigation_id = 0;
};

namespace {

class ControllerObject final : public Object<stubs::Controller> {
public:
    ControllerObject(Engine& engine, View& view)
        : Object(engine), m_view(view), m_web_view(Com<WebViewObject>::share(view.object)) {}

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
        m_engine.check_thread();
        if (visible == nullptr)
            return E_POINTER;
        if (refused())
            return invalid_state;
        *visible = m_view.state().visible;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        m_engine.check_thread();
        if (refused())
            return invalid_state;
        m_view.state().visible = visible != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
        m_engine.check_thread();
        if (bounds == nullptr)
            return E_POINTER;
        if (refused())
            return invalid_state;
        *bounds = m_view.state().bounds;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        m_engine.check_thread();
        if (refused())
            return invalid_state;
        m_view.state().bounds = bounds;
        ++m_view.state().bounds_set;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
        m_engine.check_thread();
        if (refused())
            return invalid_state;
        ++m_view.state().focus_moves;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        m_engine.check_thread();
        if (refused())
            return invalid_state;
        ++m_view.state().parent_moves;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
        m_engine.check_thread();
        if (parent == nullptr)
            return E_POINTER;
        *parent = m_view.state().parent;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        m_engine.check_thread();
        if (m_view.state().closed && m_view.state().closed_by_close)
            return invalid_state;
        m_view.object->close(true);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
        m_engine.check_thread();
        if (refused())
            return invalid_state;
        return hand_out<ICoreWebView2>(m_web_view.get(), view);
    }
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* colour) override {
        m_engine.check_thread();
        if (colour == nullptr)
            return E_POINTER;
        if (refused())
            return invalid_state;
        *colour = m_view.state().background;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) override {
        m_engine.check_thread();
        if (refused())
            return invalid_state;
        // Only fully opaque or fully clear colours are taken.
        if (colour.A != 0 && colour.A != 255)
            return E_INVALIDARG;
        m_view.state().background = colour;
        m_view.state().background_set = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) override {
        m_engine.check_thread();
        if (refused())
            return invalid_state;
        m_view.state().external_drop = allow != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* allow) override {
        m_engine.check_thread();
        if (allow == nullptr)
            return E_POINTER;
        *allow = m_view.state().external_drop;
        return S_OK;
    }

protected:
    bool refused() override { return m_view.state().closed; }

private:
    View& m_view;
    Com<WebViewObject> m_web_view;
};

class EnvironmentObject final : public Object<stubs::Environment> {
public:
    explicit EnvironmentObject(Engine& engine) : Object(engine) {}

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        m_engine.check_thread();
        ++m_engine.controllers_asked;
        if (m_engine.browser_ended)
            return invalid_state;
        if (handler == nullptr)
            return E_POINTER;
        if (!IsWindow(parent))
            return E_INVALIDARG;
        auto done = Com<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler);
        Engine& engine = m_engine;
        m_engine.later([&engine, parent, done] {
            if (FAILED(engine.controller_result) || !IsWindow(parent)) {
                done->Invoke(FAILED(engine.controller_result) ? engine.controller_result : E_ABORT,
                             nullptr);
                return;
            }
            View& view = engine.add_view(parent);
            auto controller = make<ControllerObject>(engine, view);
            done->Invoke(S_OK, controller.get());
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) override {
        m_engine.check_thread();
        if (response == nullptr)
            return E_POINTER;
        *response =
            new ResponseObject(m_engine, content, status, utf8(reason == nullptr ? L"" : reason),
                               utf8(headers == nullptr ? L"" : headers));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
        return co_text(m_engine.runtime_version.value_or(L""), version);
    }
};

LRESULT CALLBACK engine_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == run_message) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the window's user data is its engine.
        if (auto* engine = reinterpret_cast<Engine*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            engine->run_one();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

std::optional<std::string> Response::header(std::string_view name) const {
    std::size_t start = 0;
    while (start < headers.size()) {
        std::size_t end = headers.find("\r\n", start);
        if (end == std::string::npos)
            end = headers.size();
        const std::string_view line(headers.data() + start, end - start);
        const std::size_t colon = line.find(':');
        if (colon == name.size() &&
            std::equal(name.begin(), name.end(), line.begin(),
                       [](char a, char b) { return lower(a) == lower(b); })) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            return std::string(value);
        }
        start = end + 2;
    }
    return std::nullopt;
}

std::string View::source() const {
    return m_state.documents.empty() ? std::string() : m_state.documents.back().uri;
}

bool View::page_navigates(std::string_view uri) {
    std::optional<bool> committed;
    m_engine.later([this, target = std::string(uri), &committed] {
        object->navigate(target, true, [&committed](bool done) { committed = done; });
    });
    pump_until([&] { return committed.has_value(); });
    return committed.value_or(false);
}

bool View::frame_navigates(std::string_view uri) {
    std::optional<bool> allowed;
    m_engine.later([&, target = std::string(uri)] { allowed = object->frame_navigates(target); });
    pump_until([&] { return allowed.has_value(); });
    return allowed.value_or(false);
}

RequestResult View::request(std::string_view uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                            RequestSource source) {
    auto result = std::make_shared<std::optional<RequestResult>>();
    bool asked = false;
    m_engine.later([&, result, target = std::string(uri)] {
        object->serve(target, context, source,
                      [result](const RequestResult& settled) { *result = settled; });
        asked = true;
    });
    pump_until([&] { return result->has_value() || asked; });
    settle();
    if (!result->has_value()) {
        RequestResult deferred;
        deferred.outcome = RequestResult::Outcome::deferred;
        return deferred;
    }
    return **result;
}

bool View::post_message(std::string_view text, const std::optional<std::string>& source) {
    std::optional<bool> delivered;
    m_engine.later([&, body = std::string(text), from = source.value_or(this->source())] {
        // As the engine writes a string message in JSON; the texts here need no escapes
        // beyond quotes and backslashes.
        std::string json = "\"";
        for (const char c : body) {
            if (c == '"' || c == '\\')
                json += '\\';
            json += c;
        }
        json += '"';
        delivered = object->message(from, body, json);
    });
    pump_until([&] { return delivered.has_value(); });
    return delivered.value_or(false);
}

bool View::post_json(std::string_view json) {
    std::optional<bool> delivered;
    m_engine.later([&, body = std::string(json)] {
        delivered = object->message(source(), std::nullopt, body);
    });
    pump_until([&] { return delivered.has_value(); });
    return delivered.value_or(false);
}

bool View::new_window_opened(std::string_view uri) {
    std::optional<bool> opened;
    m_engine.later([&, target = std::string(uri)] { opened = object->new_window(target); });
    pump_until([&] { return opened.has_value(); });
    return opened.value_or(false);
}

MenuOutcome View::context_menu(const std::vector<MenuEntry>& entries) {
    std::optional<MenuOutcome> outcome;
    m_engine.later([&] { outcome = object->context_menu(entries); });
    pump_until([&] { return outcome.has_value(); });
    return outcome.value_or(MenuOutcome{});
}

void View::process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    bool done = false;
    m_engine.later([&] {
        if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
            object->process_failed(kind);
            done = true;
            return;
        }
        // Every web view of the environment is closed before it hears of it: whatever its
        // handler calls fails. Their handlers go once they have heard.
        m_engine.browser_ended = true;
        for (auto& view : m_engine.views())
            view->state().closed = true;
        for (auto& view : m_engine.views()) {
            view->object->process_failed(kind);
            view->object->close(false);
        }
        done = true;
    });
    pump_until([&] { return done; });
}

Engine::Engine() : m_thread(GetCurrentThreadId()) {
    WNDCLASSEXW klass{};
    klass.cbSize = sizeof klass;
    klass.lpfnWndProc = &engine_procedure;
    klass.hInstance = GetModuleHandleW(nullptr);
    klass.lpszClassName = window_class;
    RegisterClassExW(&klass);
    m_window = CreateWindowExW(0, window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Engine::~Engine() {
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    DestroyWindow(m_window);
    for (auto& view : m_views) {
        view->object->close(false);
        view->object->Release();
    }
}

HRESULT Engine::available_version(PCWSTR, LPWSTR* version) {
    check_thread();
    if (version == nullptr)
        return E_POINTER;
    *version = nullptr;
    if (FAILED(version_result))
        return version_result;
    if (runtime_version)
        return co_text(*runtime_version, version);
    return S_OK;
}

HRESULT
Engine::create_environment(PCWSTR, PCWSTR folder, ICoreWebView2EnvironmentOptions* options,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) {
    check_thread();
    ++environments_created;
    data_folder = folder == nullptr ? L"" : folder;
    background_variable.reset();
    wchar_t background[64]{};
    const DWORD length =
        GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", background, 64);
    if (length > 0 && length < 64)
        background_variable = std::wstring(background, length);
    if (options != nullptr) {
        CoText arguments;
        if (SUCCEEDED(options->get_AdditionalBrowserArguments(arguments.put())))
            browser_arguments = utf8(arguments.view());
        Com<ICoreWebView2EnvironmentOptions4> options4;
        options->QueryInterface(IID_ICoreWebView2EnvironmentOptions4,
                                reinterpret_cast<void**>(options4.put()));
        UINT32 count = 0;
        ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
        if (options4 && SUCCEEDED(options4->GetCustomSchemeRegistrations(&count, &registrations))) {
            for (UINT32 i = 0; i < count; ++i) {
                Com<ICoreWebView2CustomSchemeRegistration> registration(registrations[i]);
                Scheme scheme;
                CoText name;
                registration->get_SchemeName(name.put());
                scheme.name = utf8(name.view());
                BOOL flag = FALSE;
                registration->get_TreatAsSecure(&flag);
                scheme.treat_as_secure = flag != FALSE;
                registration->get_HasAuthorityComponent(&flag);
                scheme.has_authority = flag != FALSE;
                UINT32 origins_count = 0;
                LPWSTR* origins = nullptr;
                if (SUCCEEDED(registration->GetAllowedOrigins(&origins_count, &origins))) {
                    for (UINT32 j = 0; j < origins_count; ++j) {
                        scheme.allowed_origins.push_back(utf8(origins[j]));
                        CoTaskMemFree(origins[j]);
                    }
                    CoTaskMemFree(origins);
                }
                schemes.push_back(std::move(scheme));
            }
            CoTaskMemFree(registrations);
        }
    }
    if (FAILED(environment_call_result))
        return environment_call_result;
    if (completed == nullptr)
        return E_POINTER;
    auto done = Com<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(completed);
    later([this, done] {
        if (FAILED(environment_result)) {
            done->Invoke(environment_result, nullptr);
            return;
        }
        browser_ended = false;
        auto environment = make<EnvironmentObject>(*this);
        done->Invoke(S_OK, environment.get());
    });
    return S_OK;
}

View* Engine::view_in(HWND parent) {
    for (auto& view : m_views) {
        if (view->state().parent == parent)
            return view.get();
    }
    return nullptr;
}

View& Engine::add_view(HWND parent) {
    auto view = std::make_unique<View>(*this);
    view->state().parent = parent;
    // The engine's defaults: everything on.
    for (const char* name :
         {"IsScriptEnabled", "IsWebMessageEnabled", "AreDefaultScriptDialogsEnabled",
          "IsStatusBarEnabled", "AreDevToolsEnabled", "AreDefaultContextMenusEnabled",
          "AreHostObjectsAllowed", "IsZoomControlEnabled", "IsBuiltInErrorPageEnabled",
          "AreBrowserAcceleratorKeysEnabled", "IsPinchZoomEnabled", "IsSwipeNavigationEnabled"})
        view->state().settings[name] = TRUE;
    // Its own first reference is the view's, released with the engine.
    view->object = new WebViewObject(*this, *view, webview_interfaces);
    m_views.push_back(std::move(view));
    return *m_views.back();
}

void Engine::later(std::function<void()> work) {
    m_queue.push_back(std::move(work));
    PostMessageW(m_window, run_message, 0, 0);
}

void Engine::run_one() {
    if (m_next >= m_queue.size())
        return;
    auto work = std::move(m_queue[m_next++]);
    if (m_next == m_queue.size()) {
        m_queue.clear();
        m_next = 0;
    }
    work();
}

void Engine::check_thread() {
    if (GetCurrentThreadId() != m_thread)
        ++calls_off_thread;
}

long live_objects() {
    return g_live.load();
}

bool pump_until(const std::function<bool()>& done, DWORD limit_ms) {
    const ULONGLONG end = GetTickCount64() + limit_ms;
    while (!done()) {
        MSG message;
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                ++g_quits;
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
            continue;
        }
        if (GetTickCount64() >= end)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

void settle() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            ++g_quits;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

int quits_seen() {
    return g_quits;
}

} // namespace standin
