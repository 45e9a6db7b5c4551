// The asset provider: what the page protocol serves, supplied by the program.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace webshell {

// One content-security-policy hash source such as 'sha256-...', for scripts or styles.
struct CspHash {
    enum class Kind { script, style };
    Kind kind;
    std::string_view source;
};

class AssetProvider {
public:
    virtual ~AssetProvider() = default;

    // The asset's plain bytes, or nothing for an unknown key ("/index.html").
    virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;

    // Every entry as (key, stored bytes).
    virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>>
    list() const = 0;

    // Hashes the shell adds to the policy of the page at `key`: the ones for all pages,
    // then the page's own.
    virtual std::vector<CspHash> csp_hashes(std::string_view key) const = 0;

    // Called once when the application starts.
    virtual void setup() {}
};

} // namespace webshell
