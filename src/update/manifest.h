// The update server's manifests: the list of the game client's files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/expected.h"
#include "platform/http/client.h"
#include "platform/json/error.h"
#include "platform/json/reader.h"

namespace murven {

struct ManifestFile {
    // Relative to the game folder, "/" between folders; not validated here.
    std::string path;
    // Hexadecimal SHA-256 as the server wrote it; not validated here.
    std::string sha256;
    std::uint64_t size = 0;
    // Never read from a document: the update command sets them after reading.
    std::string base_url;
    bool is_program = false;
};

struct Manifest {
    // None when the key is absent or null; an empty string is an empty version.
    std::optional<std::string> version;
    std::vector<ManifestFile> files;
};

// Every way a manifest can fail reads the same to the user; what was wrong, and for a
// document fault where, is kept for diagnosis only.
struct ManifestError {
    // Where the document was wrong; empty when the body could not be received in full.
    platform::json::Error cause;
    // Why the body could not be received in full, when that was the failure.
    std::optional<platform::http::Error> receive_failure;

    // "error decoding response body"
    std::string text() const;
};

// Reads the list of entries, the value that comes next in `reader`. `text_size`, the length
// of the text that holds the list when known, sizes the list once for as many entries as
// that text can hold with real digests.
platform::Expected<std::vector<ManifestFile>, platform::json::Error>
read_manifest_files(platform::json::Reader& reader, std::size_t text_size = 0);

// Reads a whole manifest body, received in full, in one pass. Nothing of a partly read
// manifest is kept.
platform::Expected<Manifest, ManifestError> read_manifest_body(std::string_view body);

// Consumes a manifest response: waits for the whole body, then reads it. Neither the status
// nor any header is looked at; the caller has judged the status before.
platform::Expected<Manifest, ManifestError> read_manifest(platform::http::Response response);

} // namespace murven
