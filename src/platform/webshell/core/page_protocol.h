// The page protocol's decisions: which asset answers a request, its media type and the
// content-security policy sent with it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webshell/core/assets.h"
#include "platform/webshell/core/context.h"

namespace webshell {

struct PageResponse {
    int status = 200;
    std::string media_type;
    // Sent as the Content-Security-Policy header; only pages (keys ending in ".html") get one.
    std::optional<std::string> content_security_policy;
    std::vector<std::uint8_t> body;
};

// Draws a fresh random 64-bit number for each nonce.
using NonceSource = std::function<std::uint64_t()>;

// Answers a request for `path` (the path of the requested address, still percent-encoded):
// a trailing "/" is dropped, the path is percent-decoded, an empty path stands for
// "index.html"; look-up order: the key, key + ".html", key + "/index.html", "/index.html"
// (nothing found at all: status 404 with an empty body).
// Nonce placeholders in a page are replaced by fresh nonces, which join the policy with the
// page's hashes.
PageResponse answer_page_request(const AssetProvider& assets, const SecuritySettings& security,
                                 std::string_view path, const NonceSource& nonces);

// Decodes %XX escapes (either letter case); a '%' that starts no valid escape stays.
std::string percent_decode(std::string_view text);

// `policy` with `sources` appended to `directive` (created at the end when missing);
// "'self'" is skipped when the directive already has it. Directives come back separated by
// "; ".
std::string add_csp_sources(std::string_view policy, std::string_view directive,
                            const std::vector<std::string>& sources);

// Whether a frame of a window may navigate to `uri`: only to pages the page protocol serves
// ("<page_origin>" followed by "/", "?", "#" or nothing) and to the inline document of a
// srcdoc frame. Anything else goes nowhere: a page cannot take a window, its frameless title
// bar and its place in the command channel to another site.
bool navigation_allowed(std::string_view uri);

// Content-blocker rules (the web views' JSON rule-list format) that block every request to
// the IPC loopback host, whatever its scheme or port.
std::string ipc_origin_block_rules();

} // namespace webshell
