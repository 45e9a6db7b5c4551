// Reading a manifest straight from its response; kept apart from the document reader so
// that the reader builds without the HTTP client (the fuzz target compiles it alone).
#include "update/manifest.h"

namespace murven {

platform::Expected<Manifest, ManifestError> read_manifest(platform::http::Response response) {
    auto body = response.read_all();
    if (!body)
        return platform::unexpected(ManifestError{{}, std::move(body).error()});
    return read_manifest_body(*body);
}

} // namespace murven
