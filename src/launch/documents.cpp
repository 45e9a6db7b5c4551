#include "launch/documents.h"

#include <utility>

#include "platform/text/decode.h"
#include "update/http_client.h"

namespace murven {
namespace {

using platform::unexpected;

// The client's own text for a body it could not take in.
std::string body_failure_text() {
    return platform::http::Error::body(platform::http::Cause::other, {}).text();
}

// The whole body of a GET for `url`, or the client's text for the failure: sending, the
// head, a status from 400 to 599 (every other status goes on to the body), or the body.
platform::Expected<std::string, std::string> fetch_body(const platform::http::Client& client,
                                                        std::string_view url) {
    auto response = client.get(url);
    if (!response)
        return unexpected(response.error().text());
    if (auto status = response->head().check_status(); !status)
        return unexpected(status.error().text());
    auto body = response->read_all();
    if (!body)
        return unexpected(body_failure_text());
    return std::move(*body);
}

const platform::json::ParseOptions document_options{DOCUMENT_MAX_DEPTH};

} // namespace

DocumentResult fetch_news_from(const platform::http::Client& client, std::string_view url) {
    auto body = fetch_body(client, url);
    if (!body)
        return unexpected(std::move(body.error()));
    const std::string text = platform::text::decode_news_text(*body);
    auto value = platform::json::parse(text, document_options);
    if (!value)
        return unexpected(value.error().text());
    return std::move(*value);
}

DocumentResult fetch_status_from(const platform::http::Client& client, std::string_view url) {
    auto body = fetch_body(client, url);
    if (!body)
        return unexpected(std::move(body.error()));
    auto value = platform::json::parse(*body, document_options);
    if (!value)
        return unexpected(body_failure_text());
    return std::move(*value);
}

// The client lives only for the one request: it is gone before the page gets the answer.
DocumentResult fetch_news() {
    auto client = http_client();
    if (!client)
        return unexpected(client.error().text());
    return fetch_news_from(*client, NEWS_URL);
}

DocumentResult fetch_status() {
    auto client = http_client();
    if (!client)
        return unexpected(client.error().text());
    return fetch_status_from(*client, STATUS_URL);
}

} // namespace murven
