// The inline script of a page and the policy hash source that admits it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/base/expected.h"

namespace embed {

// The exact bytes between the page's one `<script>` start tag and its `</script>` end tag.
// A page must hold exactly one script element, inline and without attributes; the error
// says what the page holds instead. Tag names are matched in any letter case.
platform::Expected<std::string_view, std::string> inline_script(std::string_view page);

// "'sha256-" + standard Base64 (padded) of the SHA-256 digest of `bytes` + "'".
std::string sha256_source(std::string_view bytes);

} // namespace embed
