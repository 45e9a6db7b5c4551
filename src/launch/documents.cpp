#include "launch/documents.h"

#include <utility>

#include "platform/text/decode.h"
#include "platform/text/utf8.h"
#include "update/http_client.h"

namespace murven {
namespace {

using platform::unexpected;

// The client's own text for a body it could not take in.
std::string body_failure_text() {
    return platform::http::Error::body(platform::http::Cause::other, {}).text();
}

// The whole body of a GET for `url`, or the client's text for the failure: building the
// client, sending, the head, a status from 400 to 599 (every other status goes on to the
// body), or the body. The client lives only for the one request: it is gone before the page
// gets the answer.
platform::Expected<std::string, std::string> fetch_body(std::string_view url,
                                                        std::string_view root_certificates) {
    auto client = http_client(root_certificates);
    if (!client)
        return unexpected(client.error().text());
    auto response = client->get(url);
    if (!response)
        return unexpected(response.error().text());
    if (auto status = response->head().check_status(); !status)
        return unexpected(status.error().text());
    auto body = response->read_all();
    if (!body)
        return unexpected(body_failure_text());
    return std::move(*body);
}

const platform::json::ParseOptions document_options{document_max_depth};

} // namespace

std::string decode_news_text(std::string_view bytes) {
    // Valid UTF-8 wins even over its own mark: a body that starts with EF BB BF and is
    // otherwise well-formed keeps the mark, and the JSON reader then refuses it.
    if (platform::text::is_valid_utf8(bytes))
        return std::string(bytes);
    if (const auto bom = platform::text::sniff_bom(bytes))
        return platform::text::decode(bytes.substr(bom->length), bom->encoding);
    return platform::text::decode(bytes, platform::text::Encoding::windows_1252);
}

DocumentResult fetch_news(std::string_view url, std::string_view root_certificates) {
    auto body = fetch_body(url, root_certificates);
    if (!body)
        return unexpected(std::move(body.error()));
    const std::string text = decode_news_text(*body);
    auto value = platform::json::parse(text, document_options);
    if (!value)
        return unexpected(value.error().text());
    return std::move(*value);
}

DocumentResult fetch_status(std::string_view url, std::string_view root_certificates) {
    auto body = fetch_body(url, root_certificates);
    if (!body)
        return unexpected(std::move(body.error()));
    auto value = platform::json::parse(*body, document_options);
    if (!value)
        return unexpected(body_failure_text());
    return std::move(*value);
}

} // namespace murven
