// Reads any input as a manifest body: it must never crash, and an accepted manifest must
// also be valid JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/json/reader.h"
#include "update/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto manifest = murven::read_manifest_body(body);
    if (manifest) {
        // Skipped members are not UTF-8 checked, so judge the syntax the same way.
        platform::json::Reader reader(body);
        if (!reader.skip_value(platform::json::Utf8::unchecked))
            std::abort();
        auto end = reader.next();
        if (!end || *end != platform::json::Token::end_of_document)
            std::abort();
        for (const auto& file : manifest->files)
            if (!file.base_url.empty() || file.is_program)
                std::abort();
    } else if (manifest.error().text() != "error decoding response body" ||
               manifest.error().cause.line == 0 || manifest.error().cause.column == 0) {
        std::abort();
    }
    return 0;
}
