#include "platform/webshell/core/page_protocol.h"

#include <array>

#include "platform/text/ascii.h"
#include "platform/webshell/core/spellings.h"

namespace webshell {
namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool starts_with_bytes(const std::vector<std::uint8_t>& body, std::string_view prefix,
                       std::size_t at = 0) {
    if (body.size() < at + prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (body[at + i] != static_cast<std::uint8_t>(prefix[i]))
            return false;
    }
    return true;
}

// Signatures of the binary formats a page can use; text formats cannot be told apart by
// their bytes, so they are left to the extension.
std::optional<std::string_view> media_type_from_content(const std::vector<std::uint8_t>& body) {
    using namespace std::string_view_literals;
    if (starts_with_bytes(body, "\x89PNG\r\n\x1a\n"sv))
        return "image/png";
    if (starts_with_bytes(body, "GIF87a") || starts_with_bytes(body, "GIF89a"))
        return "image/gif";
    if (starts_with_bytes(body, "\xff\xd8\xff"sv))
        return "image/jpeg";
    if (starts_with_bytes(body, "RIFF") && starts_with_bytes(body, "WEBP", 8))
        return "image/webp";
    if (starts_with_bytes(body, "wOF2"))
        return "font/woff2";
    if (starts_with_bytes(body, "wOFF"))
        return "font/woff";
    if (starts_with_bytes(body, "\x00\x00\x01\x00"sv))
        return "image/vnd.microsoft.icon";
    if (starts_with_bytes(body, "%PDF-"))
        return "application/pdf";
    if (starts_with_bytes(body, "\x00\x61\x73\x6d"sv))
        return "application/wasm";
    return std::nullopt;
}

std::string_view media_type_from_extension(std::string_view key) {
    struct Row {
        std::string_view extension;
        std::string_view media_type;
    };
    static constexpr std::array<Row, 20> rows{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".css", "text/css"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".gif", "image/gif"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".webp", "image/webp"},
        {".ico", "image/vnd.microsoft.icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".txt", "text/plain"},
        {".wasm", "application/wasm"},
        {".xml", "application/xml"},
    }};
    const std::size_t slash = key.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    for (const Row& row : rows) {
        if (ends_with(name, row.extension))
            return row.media_type;
    }
    return "application/octet-stream";
}

void replace_placeholders(std::vector<std::uint8_t>& body, std::string_view placeholder,
                          const NonceSource& nonces, std::vector<std::string>& drawn) {
    std::vector<std::uint8_t> out;
    std::size_t copied = 0;
    std::size_t i = 0;
    while (i + placeholder.size() <= body.size()) {
        if (!starts_with_bytes(body, placeholder, i)) {
            ++i;
            continue;
        }
        if (drawn.empty() && out.empty())
            out.reserve(body.size());
        out.insert(out.end(), body.begin() + static_cast<std::ptrdiff_t>(copied),
                   body.begin() + static_cast<std::ptrdiff_t>(i));
        const std::string nonce = std::to_string(nonces());
        out.insert(out.end(), nonce.begin(), nonce.end());
        drawn.push_back(nonce);
        i += placeholder.size();
        copied = i;
    }
    if (drawn.empty())
        return;
    out.insert(out.end(), body.begin() + static_cast<std::ptrdiff_t>(copied), body.end());
    body = std::move(out);
}

} // namespace

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = platform::text::hex_value(text[i + 1]);
            const int low = platform::text::hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        // A '%' that starts no valid escape stands for itself.
        out.push_back(text[i]);
    }
    return out;
}

std::string add_csp_sources(std::string_view policy, std::string_view directive,
                            const std::vector<std::string>& sources) {
    std::vector<std::string> directives;
    std::size_t start = 0;
    while (start <= policy.size()) {
        const std::size_t semicolon = policy.find(';', start);
        std::string_view part =
            policy.substr(start, semicolon == std::string_view::npos ? std::string_view::npos
                                                                     : semicolon - start);
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t'))
            part.remove_prefix(1);
        while (!part.empty() && (part.back() == ' ' || part.back() == '\t'))
            part.remove_suffix(1);
        if (!part.empty())
            directives.emplace_back(part);
        if (semicolon == std::string_view::npos)
            break;
        start = semicolon + 1;
    }

    auto directive_name = [](std::string_view text) {
        return text.substr(0, text.find_first_of(" \t"));
    };
    std::string* target = nullptr;
    for (std::string& text : directives) {
        if (directive_name(text) == directive) {
            target = &text;
            break;
        }
    }
    if (target == nullptr) {
        directives.emplace_back(directive);
        target = &directives.back();
    }
    auto has_source = [&](std::string_view source) {
        std::string_view rest = *target;
        rest.remove_prefix(directive_name(rest).size());
        while (!rest.empty()) {
            while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
                rest.remove_prefix(1);
            const std::string_view token = rest.substr(0, rest.find_first_of(" \t"));
            if (token == source)
                return true;
            rest.remove_prefix(token.size());
        }
        return false;
    };
    for (const std::string& source : sources) {
        if (source == "'self'" && has_source(source))
            continue;
        *target += ' ';
        *target += source;
    }

    std::string out;
    for (const std::string& text : directives) {
        if (!out.empty())
            out += "; ";
        out += text;
    }
    return out;
}

PageResponse answer_page_request(const AssetProvider& assets, const SecuritySettings& security,
                                 std::string_view path, const NonceSource& nonces) {
    if (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    std::string name = percent_decode(path);
    if (!name.empty() && name.front() == '/')
        name.erase(0, 1);
    if (name.empty())
        name = "index.html";
    const std::string key = "/" + name;

    std::string found_key;
    std::optional<std::vector<std::uint8_t>> body;
    for (const std::string& candidate :
         {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
        body = assets.get(candidate);
        if (body) {
            found_key = candidate;
            break;
        }
    }

    PageResponse response;
    if (!body) {
        response.status = 404;
        response.media_type = "text/plain";
        return response;
    }
    response.body = std::move(*body);
    const auto sniffed = media_type_from_content(response.body);
    response.media_type = std::string(sniffed ? *sniffed : media_type_from_extension(found_key));

    if (!ends_with(found_key, ".html"))
        return response;

    std::vector<std::string> script_nonces;
    std::vector<std::string> style_nonces;
    replace_placeholders(response.body, script_nonce_placeholder, nonces, script_nonces);
    replace_placeholders(response.body, style_nonce_placeholder, nonces, style_nonces);

    std::string policy = security.csp;
    if (!security.forbid_csp_additions) {
        std::vector<std::string> script_sources;
        std::vector<std::string> style_sources;
        script_sources.reserve(script_nonces.size());
        style_sources.reserve(style_nonces.size());
        for (const std::string& nonce : script_nonces)
            script_sources.push_back("'nonce-" + nonce + "'");
        for (const std::string& nonce : style_nonces)
            style_sources.push_back("'nonce-" + nonce + "'");
        for (const CspHash& hash : assets.csp_hashes(found_key)) {
            auto& sources = hash.kind == CspHash::Kind::script ? script_sources : style_sources;
            sources.emplace_back(hash.source);
        }
        if (!script_sources.empty()) {
            script_sources.insert(script_sources.begin(), "'self'");
            policy = add_csp_sources(policy, "script-src", script_sources);
        }
        if (!style_sources.empty()) {
            style_sources.insert(style_sources.begin(), "'self'");
            policy = add_csp_sources(policy, "style-src", style_sources);
        }
    }
    response.content_security_policy = std::move(policy);
    return response;
}

bool navigation_allowed(std::string_view uri) {
    if (uri == "about:srcdoc")
        return true;
    const std::string_view origin = page_origin;
    if (!uri.starts_with(origin))
        return false;
    const std::string_view rest = uri.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string ipc_origin_block_rules() {
    std::string host;
    for (const char c : std::string_view(ipc_loopback_host)) {
        if (c == '.')
            host += "\\\\";
        host += c;
    }
    return R"([{"trigger":{"url-filter":"^[a-z]+://)" + host + R"("},"action":{"type":"block"}}])";
}

} // namespace webshell
