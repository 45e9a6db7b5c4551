#include <brotli/decode.h>

#include "app/embedded_assets.h"
#include "platform/base/handle.h"
#include "platform/os/fatal.h"

namespace murven {
namespace {

class TableAssets final : public webshell::AssetProvider {
public:
    TableAssets(const assets::AssetTable& table, const assets::PageScriptHashes& hashes)
        : m_table(table), m_hashes(hashes) {}

    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
        const assets::StoredAsset* asset = m_table.find(key);
        if (!asset)
            return std::nullopt;
        std::optional<std::vector<std::uint8_t>> plain = decompress(asset->stream);
        // The build decoded every stream once already; a failure now means the program's
        // own data is damaged.
        if (!plain || plain->size() != asset->plain_size)
            platform::os::fatal_error("embedded asset " + std::string(key) +
                                      " does not decompress");
        return plain;
    }

    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list() const override {
        std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> out;
        out.reserve(m_table.slots.size());
        for (const auto& entry : m_table.slots)
            out.emplace_back(entry.key, entry.value.stream);
        return out;
    }

    std::vector<webshell::CspHash> csp_hashes(std::string_view key) const override {
        // The hashes for all pages come first; the launcher has none.
        std::vector<webshell::CspHash> out;
        if (const auto* page = m_hashes.find(key))
            out.assign(page->begin(), page->end());
        return out;
    }

    void setup() override {}

private:
    const assets::AssetTable& m_table;
    const assets::PageScriptHashes& m_hashes;
};

} // namespace

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stream) {
    platform::Handle<BrotliDecoderState, BrotliDecoderDestroyInstance> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(stream.size());
    out.resize(out.capacity());
    std::size_t available_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    std::size_t total = 0;
    for (;;) {
        if (out.size() == total)
            out.resize(std::max<std::size_t>(out.size() * 2, 64));
        std::size_t available_out = out.size() - total;
        std::uint8_t* next_out = out.data() + total;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        total = out.size() - available_out;
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            if (available_in != 0)
                return std::nullopt;
            out.resize(total);
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            break; // the buffer is full and grows at the top of the loop
        default:
            return std::nullopt;
        }
    }
}

std::unique_ptr<webshell::AssetProvider> asset_provider(const assets::AssetTable& table,
                                                        const assets::PageScriptHashes& hashes) {
    return std::make_unique<TableAssets>(table, hashes);
}

} // namespace murven
