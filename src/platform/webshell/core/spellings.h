// The shell's own spellings that pages and program code must use exactly.
#pragma once

namespace webshell {

// Origin of every page the shell serves: "<page_scheme>://<page_host>/<path>".
inline constexpr char page_scheme[] = "webshell";
inline constexpr char page_host[] = "localhost";
inline constexpr char page_origin[] = "webshell://localhost";

// The IPC endpoints named in content-security policies ("ipc:" and the loopback origin in
// its plain HTTP form).
inline constexpr char ipc_scheme_source[] = "ipc:";
// The loopback origin is a name in the ".localhost" domain, which the resolver maps to the
// loopback interface; the shell blocks every request to it in the web views (see
// ipc_origin_block_rules), so that no server on this machine can answer in its place.
inline constexpr char ipc_loopback_host[] = "ipc.webshell.localhost";
inline constexpr char ipc_loopback_origin[] = "http://ipc.webshell.localhost";

// Placeholders in served page text that are replaced by a fresh nonce per response.
inline constexpr char script_nonce_placeholder[] = "__WEBSHELL_SCRIPT_NONCE__";
inline constexpr char style_nonce_placeholder[] = "__WEBSHELL_STYLE_NONCE__";

// Attribute that marks an element as a drag region of its window. A left press on the
// element's own surface (not on its children) starts a window move; a double click sends
// the internal maximize toggle.
inline constexpr char drag_region_attribute[] = "data-webshell-drag-region";

// Name of the global object the injected script API defines in every page.
inline constexpr char script_api_global[] = "shell_api";

// Separator between facility and command in a facility call's full name
// ("window:minimize"); a call whose name has none goes to the program's command handler.
inline constexpr char facility_separator = ':';

} // namespace webshell
