// A stand-in for the WebView2 engine, for tests of the Windows backend where no runtime can be
// installed. It fills the backend's Engine seam and implements the environment, controller,
// web view, settings and event interfaces of the SDK's WebView2.h with the documented
// behaviour the backend relies on:
//   - COM reference counts: every object lives while someone holds it; live_objects() counts;
//   - every completion and event handler runs on the thread that created the environment,
//     from its message loop, never inside the call that caused it;
//   - a navigation raises NavigationStarting (which may cancel it), asks the web-resource
//     handler for the document, then commits it and raises ContentLoading; scripts added with
//     AddScriptToExecuteOnDocumentCreated run first in every document committed after their
//     completion handler ran;
//   - a web-resource request reaches the handler only when a filter matches its address, its
//     resource context and its source: the filter of ICoreWebView2_22 names the sources it
//     covers, the older one covers the page's own document only (no frame of another origin,
//     no worker);
//   - it is answered only by the response its handler sets, when the handler returns or, once
//     it took the deferral, when that completes; no response passes it on to the engine,
//     which sends it to the network;
//   - Close, and the end of the browser process, close a web view: its handlers are released
//     and every later call fails with HRESULT_FROM_WIN32(ERROR_INVALID_STATE).
// It records what the backend does, and a test raises through View what a page or the engine
// would. Everything here runs on the test's main thread, which is the backend's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <WebView2.h>
#include <windows.h>

#include "platform/webshell/webview2/engine.h"

namespace standin {

class Engine;
class WebViewObject;

// A response as the engine would hand it to the page.
struct Response {
    int status = 0;
    std::string reason;
    // As given to CreateWebResourceResponse: "Name: value" lines.
    std::string headers;
    std::vector<std::uint8_t> body;

    // The value of header `name` (case-insensitive), or nothing.
    std::optional<std::string> header(std::string_view name) const;
};

struct RequestResult {
    enum class Outcome {
        // No filter of the web view matches: the handler never saw it, and the engine sent
        // it to the network.
        unfiltered,
        // The handler saw it and set no response: it was passed on to the engine, which
        // sends it to the network (under the page's policy).
        network,
        // The handler answered it with `response`.
        answered,
        // The handler took the deferral, which is not complete yet.
        deferred,
    };
    Outcome outcome = Outcome::unfiltered;
    Response response;
};

struct Filter {
    std::string uri;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
    // COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS bits; the older filter's is the document.
    UINT32 source_kinds = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
    // Added through ICoreWebView2_22, whose document source takes in frames of every origin.
    bool names_sources = false;
};

// Where in the page a request comes from.
enum class RequestSource {
    // The top document, or a frame of its origin.
    page,
    // A frame of another origin.
    frame,
    shared_worker,
    service_worker,
};

struct Document {
    std::string uri;
    // The added scripts that ran before the document's own, in the order they were added.
    std::vector<std::string> scripts_run_first;
};

struct MenuEntry {
    std::string name;
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
};

struct MenuOutcome {
    // The handler said it showed a menu of its own, or none.
    bool handled = false;
    // The entries left in the engine's menu.
    std::vector<std::string> entries;
};

// What the backend did to one web view and its controller.
struct ViewState {
    HWND parent = nullptr;
    RECT bounds{};
    int bounds_set = 0;
    bool visible = true;
    COREWEBVIEW2_COLOR background{255, 255, 255, 255};
    bool background_set = false;
    bool external_drop = true;
    int focus_moves = 0;
    int parent_moves = 0;
    bool devtools_opened = false;
    bool closed = false;
    bool closed_by_close = false;
    // The web view's settings by property name ("IsScriptEnabled"), from their defaults.
    std::map<std::string, BOOL, std::less<>> settings;
    std::vector<std::string> scripts;
    std::vector<Filter> filters;
    // What Navigate was asked for, and the documents that came of it.
    std::vector<std::string> navigations;
    std::vector<Document> documents;
    // Every request the page made through the stand-in, and how it ended.
    std::vector<std::pair<std::string, RequestResult>> requests;
    // Messages posted to the page (PostWebMessageAsString, or AsJson with "json:" first).
    std::vector<std::string> posted;
    // Scripts run in the page with ExecuteScript, and protocol methods called.
    std::vector<std::string> executed;
    std::vector<std::string> protocol_calls;
    // Event handlers held now, by event name.
    std::map<std::string, std::size_t, std::less<>> handlers;
};

// One web view as a test drives it; the engine keeps it for its whole life.
class View {
public:
    explicit View(Engine& engine) : m_engine(engine) {}
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    const ViewState& state() const { return m_state; }
    ViewState& state() { return m_state; }
    // The committed document's address, or "" before the first.
    std::string source() const;

    // The page navigates its top frame to `uri` (a link, a script): whether the engine went
    // there.
    bool page_navigates(std::string_view uri);
    // A frame of the page navigates to `uri`: whether it was let through.
    bool frame_navigates(std::string_view uri);
    // The page (or one of its frames or workers) asks for `uri`.
    RequestResult request(std::string_view uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                          RequestSource source = RequestSource::page);
    // The top document posts `text` as a string (window.chrome.webview.postMessage);
    // `source` is the posting document's address, the committed one when not given.
    // Whether a handler received it (web messages may be off).
    bool post_message(std::string_view text,
                      const std::optional<std::string>& source = std::nullopt);
    // The same with a value that is no string (an object, as JSON).
    bool post_json(std::string_view json);
    // The page calls window.open(`uri`): whether the engine opened a window.
    bool new_window_opened(std::string_view uri);
    // The user asks for the context menu over the page, whose engine offers `entries`.
    MenuOutcome context_menu(const std::vector<MenuEntry>& entries);
    // A process of the engine fails: the browser process ends every web view of the
    // environment; the others concern this web view only.
    void process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND kind);

    // For the stand-in's objects.
    WebViewObject* object = nullptr;

private:
    Engine& m_engine;
    ViewState m_state;
};

class Engine final : public webshell::webview2::Engine {
public:
    Engine();
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // What the loader reports: the installed runtime's version (nothing: none) and its
    // answer's result.
    std::optional<std::wstring> runtime_version = L"131.0.2903.40";
    HRESULT version_result = S_OK;
    // What creating the environment returns at once, and what its completion reports.
    HRESULT environment_call_result = S_OK;
    HRESULT environment_result = S_OK;
    // What the completion of CreateCoreWebView2Controller reports.
    HRESULT controller_result = S_OK;
    // How many of ICoreWebView2, ICoreWebView2_2, ... the web views answer (an older
    // runtime lacks the newer ones); all of the SDK's by default.
    std::size_t webview_interfaces = 1000;

    // webshell::webview2::Engine
    HRESULT create_environment(
        PCWSTR browser_folder, PCWSTR data_folder, ICoreWebView2EnvironmentOptions* options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) override;
    HRESULT available_version(PCWSTR browser_folder, LPWSTR* version) override;

    // What the backend asked for.
    int environments_created = 0;
    std::wstring data_folder;
    // WEBVIEW2_DEFAULT_BACKGROUND_COLOR as the process had it when the environment was
    // asked for (the browser process takes its variables then); nothing when unset.
    std::optional<std::wstring> background_variable;
    std::string browser_arguments;
    // The custom schemes registered through the options: name, "secure" and "authority"
    // flags.
    struct Scheme {
        std::string name;
        bool treat_as_secure = false;
        bool has_authority = false;
        std::vector<std::string> allowed_origins;
    };
    std::vector<Scheme> schemes;
    int controllers_asked = 0;
    // Calls of the engine's interfaces from a thread other than the environment's.
    int calls_off_thread = 0;

    // Every web view, in the order they were created.
    std::vector<std::unique_ptr<View>>& views() { return m_views; }
    View* view_in(HWND parent);

    // Queues `work` on the engine's side of the message loop: it runs from the loop, as
    // the engine's callbacks do.
    void later(std::function<void()> work);
    // Counts a call made from another thread than the environment's.
    void check_thread();
    bool browser_ended = false;

    // For the stand-in's objects.
    View& add_view(HWND parent);
    void run_one();

private:
    HWND m_window = nullptr;
    DWORD m_thread = 0;
    std::vector<std::function<void()>> m_queue;
    std::size_t m_next = 0;
    std::vector<std::unique_ptr<View>> m_views;
};

// The stand-in's COM objects alive now, handlers of the backend not included.
long live_objects();

// Runs the thread's message loop until `done` says so, or until `limit` went by without it;
// says whether it came. A WM_QUIT taken meanwhile is counted, not obeyed.
bool pump_until(const std::function<bool()>& done, DWORD limit_ms = 20000);
// Runs the loop until nothing is left to do at once.
void settle();
// WM_QUIT messages taken by the two above.
int quits_seen();

} // namespace standin
