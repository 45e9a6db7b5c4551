// The `fetch_news` and `fetch_status` commands: the update server's news and status
// documents, handed to the page as JSON values. The program does not look inside them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "murven/settings.h"
#include "platform/base/expected.h"
#include "platform/http/carried_roots.h"
#include "platform/json/value.h"

namespace murven {

// Fixed addresses on the update server's compiled-in origin; no setting moves them.
inline const std::string NEWS_URL =
    std::string(settings::update_origin) + "/client/launcher/news.json";
inline const std::string STATUS_URL =
    std::string(settings::update_origin) + "/client/launcher/status.json";

// Arrays and objects in a document may be nested this deep, and no deeper.
inline constexpr std::size_t document_max_depth = 127;

using DocumentResult = platform::Expected<platform::json::Value, std::string>;

// The text of a news document: the bytes unchanged when they are valid UTF-8 (a leading
// UTF-8 mark included); otherwise a leading mark (EF BB BF, FF FE or FE FF) selects the
// encoding and is dropped; without one, windows-1252.
std::string decode_news_text(std::string_view bytes);

// Both commands GET their address with a client of the program's settings that trusts
// `root_certificates`, built for the one request; tests give a loopback server's address
// and its CA.

// GETs NEWS_URL. The body becomes text (as UTF-8 when it is valid UTF-8, else by its
// byte-order mark, else as windows-1252) and is parsed as one JSON value. Fails with the
// client's texts, or with the JSON reader's message (naming line and column) when the text
// is not one JSON value.
DocumentResult fetch_news(std::string_view url = NEWS_URL,
                          std::string_view root_certificates = platform::http::carried_roots());

// GETs STATUS_URL and parses the body's bytes as one UTF-8 JSON value. Fails with the
// client's texts; a body that is not one such value fails as "error decoding response
// body", as a body that cannot be received does.
DocumentResult fetch_status(std::string_view url = STATUS_URL,
                            std::string_view root_certificates = platform::http::carried_roots());

} // namespace murven
