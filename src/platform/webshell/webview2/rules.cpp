#include "platform/webshell/webview2/rules.h"

#include <array>
#include <cmath>

#include "platform/text/ascii.h"
#include "platform/webshell/core/spellings.h"

namespace webshell::webview2 {
namespace {

using platform::text::ascii_lower;
using platform::text::hex_value;

// The host of an address's authority (what follows "//"): without user information and
// port, percent-decoded, in lower case and without the trailing dot of a fully qualified
// name, so that every spelling of one host reads the same.
std::string authority_host(std::string_view authority) {
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    // A bracketed IPv6 address keeps its colons; no such address names the IPC host.
    if (!authority.starts_with('['))
        authority = authority.substr(0, authority.find(':'));
    std::string host;
    for (std::size_t i = 0; i < authority.size(); ++i) {
        const int high = i + 2 < authority.size() ? hex_value(authority[i + 1]) : -1;
        const int low = i + 2 < authority.size() ? hex_value(authority[i + 2]) : -1;
        if (authority[i] == '%' && high >= 0 && low >= 0) {
            host += ascii_lower(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            host += ascii_lower(authority[i]);
        }
    }
    if (host.ends_with('.'))
        host.pop_back();
    return host;
}

// The IPC loopback host or a name below it: the resolver sends every one of them to the
// loopback interface.
bool is_ipc_host(std::string_view host) {
    const std::string_view ipc = ipc_loopback_host;
    return host == ipc || (host.size() > ipc.size() && host.ends_with(ipc) &&
                           host[host.size() - ipc.size() - 1] == '.');
}

std::string_view reason_phrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "";
    }
}

} // namespace

WindowStyle window_style(const WindowSettings& settings) {
    WindowStyle out;
    if (settings.decorations) {
        out.style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    } else if (settings.shadow || settings.resizable) {
        // A caption (or a sizing border) is what makes the compositor draw the shadow; the
        // frame itself is then taken into the client area, so none of it is seen.
        out.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        out.client_covers_frame = true;
        out.compositor_shadow = settings.shadow;
    } else {
        // The system menu keeps the taskbar button's menu (restore, minimize, close).
        out.style = WS_POPUP | WS_SYSMENU;
    }
    if (settings.resizable)
        out.style |= WS_THICKFRAME;
    if (settings.minimizable)
        out.style |= WS_MINIMIZEBOX;
    if (settings.maximizable && settings.resizable)
        out.style |= WS_MAXIMIZEBOX;

    if (settings.always_on_top)
        out.ex_style |= WS_EX_TOPMOST;
    // A tool window has no taskbar button and stays out of the window switcher.
    if (settings.skip_taskbar)
        out.ex_style |= WS_EX_TOOLWINDOW;
    if (!settings.focusable)
        out.ex_style |= WS_EX_NOACTIVATE;
    out.alpha_blended = settings.transparent;
    return out;
}

std::int64_t physical_pixels(double logical, unsigned dpi) {
    return static_cast<std::int64_t>(std::llround(logical * dpi / USER_DEFAULT_SCREEN_DPI));
}

Extent rescaled(Extent size, unsigned from_dpi, unsigned to_dpi) {
    if (from_dpi == 0)
        return size;
    auto scale = [&](std::int64_t value) {
        return static_cast<std::int64_t>(
            std::llround(static_cast<double>(value) * to_dpi / from_dpi));
    };
    return {scale(size.width), scale(size.height)};
}

Point centred_origin(Point work_position, Extent work_size, Extent outer) {
    // Halves rounded towards minus infinity, so that a window wider than the work area
    // stands as far left of it as right, wherever the monitor lies.
    auto half = [](std::int64_t value) {
        return value >= 0 ? value / 2 : -((1 - value) / 2);
    };
    return {work_position.x + half(work_size.width - outer.width),
            work_position.y + half(work_size.height - outer.height)};
}

std::string browser_arguments() {
    // The host is a plain DNS name: inside the quotes it needs no escaping.
    return std::string("--host-resolver-rules=\"MAP ") + ipc_loopback_host + " ~NOTFOUND\"";
}

RequestRoute route_request(std::string_view uri) {
    RequestRoute route;
    const std::size_t colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return route;
    const std::string_view scheme = uri.substr(0, colon);
    std::string_view rest = uri.substr(colon + 1);
    const bool has_authority = rest.starts_with("//");
    // Schemes are case-insensitive.
    if (platform::text::ascii_equal_ignoring_case(scheme, page_scheme)) {
        if (!has_authority)
            return route;
        rest.remove_prefix(2);
        const std::size_t authority_end = rest.find_first_of("/?#");
        route.host = std::string(rest.substr(0, authority_end));
        if (authority_end != std::string_view::npos) {
            std::string_view path = rest.substr(authority_end);
            path = path.substr(0, path.find_first_of("?#"));
            route.path = std::string(path);
        }
        route.kind = RequestRoute::Kind::page;
        return route;
    }
    if (has_authority && is_ipc_host(authority_host(rest.substr(2))))
        return route;
    route.kind = RequestRoute::Kind::engine;
    return route;
}

ResponseHead response_head(const PageResponse& response) {
    ResponseHead head;
    head.status = response.status;
    head.reason = std::string(reason_phrase(response.status));
    head.headers = "Content-Type: " + response.media_type;
    if (response.content_security_policy)
        head.headers += "\r\nContent-Security-Policy: " + *response.content_security_policy;
    return head;
}

ResponseHead refusal_head() {
    return {403, "Forbidden", ""};
}

std::string document_script(std::string_view script) {
    if (script.empty())
        return {};
    // The protocol and host are read rather than the origin: they name the page protocol's
    // pages whatever origin the engine gives its own scheme. No page script has run yet, so
    // `window` and `location` are still the engine's.
    // Both names are plain ASCII words: quoted as they are, they are string literals.
    std::string out = "if (window === window.top && location.protocol === \"";
    out += page_scheme;
    out += ":\" && location.host === \"";
    out += page_host;
    out += "\") {\n";
    out += script;
    out += "\n}\n";
    return out;
}

std::string post_function() {
    return "(window.chrome && window.chrome.webview && "
           "typeof window.chrome.webview.postMessage === 'function' && "
           "window.chrome.webview.postMessage.bind(window.chrome.webview))";
}

std::vector<bool> kept_menu_entries(const std::vector<MenuEntry>& entries, bool devtools) {
    static constexpr std::array<std::string_view, 7> editing{
        "undo", "redo", "cut", "copy", "paste", "pasteAndMatchStyle", "selectAll"};
    std::vector<bool> kept(entries.size(), false);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MenuEntry& entry = entries[i];
        if (entry.separator)
            continue;
        for (const std::string_view name : editing)
            kept[i] = kept[i] || entry.name == name;
        if (devtools && entry.name == "inspectElement")
            kept[i] = true;
    }
    // A separator stays where it parts two groups of kept entries, once.
    bool item_since_separator = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].separator) {
            item_since_separator = item_since_separator || kept[i];
            continue;
        }
        bool item_after = false;
        for (std::size_t j = i + 1; j < entries.size() && !item_after; ++j)
            item_after = !entries[j].separator && kept[j];
        kept[i] = item_since_separator && item_after;
        if (kept[i])
            item_since_separator = false;
    }
    return kept;
}

std::string editing_key_event(EditingCommand command) {
    std::string_view name;
    switch (command) {
    case EditingCommand::undo:
        name = "undo";
        break;
    case EditingCommand::redo:
        name = "redo";
        break;
    case EditingCommand::cut:
        name = "cut";
        break;
    case EditingCommand::copy:
        name = "copy";
        break;
    case EditingCommand::paste:
        name = "paste";
        break;
    case EditingCommand::select_all:
        name = "selectAll";
        break;
    }
    // A raw key press without a key: the page sees no character, only the command runs.
    return R"({"type":"rawKeyDown","commands":[")" + std::string(name) + R"("]})";
}

Theme theme_from_registry(std::optional<DWORD> apps_use_light_theme) {
    return apps_use_light_theme && *apps_use_light_theme == 0 ? Theme::dark : Theme::light;
}

} // namespace webshell::webview2
