#include "inline_script.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace embed {
namespace {

bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i])
            return false;
    }
    return true;
}

bool ends_tag_name(std::string_view text, std::size_t at) {
    if (at >= text.size())
        return true;
    const char c = text[at];
    return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Places of "<script" start tags in `text` (not "<scripts" or similar names).
std::size_t find_start_tag(std::string_view text, std::size_t from) {
    for (std::size_t at = text.find('<', from); at != std::string_view::npos;
         at = text.find('<', at + 1)) {
        if (starts_with_nocase(text, at + 1, "script") && ends_tag_name(text, at + 7))
            return at;
    }
    return std::string_view::npos;
}

std::size_t find_end_tag(std::string_view text, std::size_t from) {
    for (std::size_t at = text.find('<', from); at != std::string_view::npos;
         at = text.find('<', at + 1)) {
        if (starts_with_nocase(text, at + 1, "/script") && ends_tag_name(text, at + 8))
            return at;
    }
    return std::string_view::npos;
}

} // namespace

platform::Expected<std::string_view, std::string> inline_script(std::string_view page) {
    const std::size_t start = find_start_tag(page, 0);
    if (start == std::string_view::npos)
        return platform::unexpected(std::string("the page has no script element"));
    if (page.compare(start + 7, 1, ">") != 0)
        return platform::unexpected(
            std::string("the page's script element has attributes; it must be a bare <script>"));
    const std::size_t body = start + 8;
    const std::size_t end = find_end_tag(page, body);
    if (end == std::string_view::npos)
        return platform::unexpected(std::string("the page's script element is not closed"));
    if (find_start_tag(page, end) != std::string_view::npos)
        return platform::unexpected(
            std::string("the page has more than one script element; it must have exactly one"));
    return page.substr(body, end - body);
}

std::string sha256_source(std::string_view bytes) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    unsigned int digest_size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &digest_size, EVP_sha256(), nullptr);
    std::array<unsigned char, 4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1> base64{};
    const int written = EVP_EncodeBlock(base64.data(), digest.data(), SHA256_DIGEST_LENGTH);
    std::string out = "'sha256-";
    out.append(reinterpret_cast<const char*>(base64.data()), static_cast<std::size_t>(written));
    out += '\'';
    return out;
}

} // namespace embed
