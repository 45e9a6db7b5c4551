#include "perfect_hash_builder.h"

#include <algorithm>
#include <numeric>
#include <set>

namespace embed {
namespace {

constexpr std::uint32_t max_d1 = 64;
constexpr std::uint32_t max_d2 = 1024;

std::optional<PerfectHash> try_seed(const std::vector<std::string>& keys, std::uint64_t seed) {
    const auto slot_count = static_cast<std::uint32_t>(keys.size());
    const std::uint32_t bucket_count = std::max<std::uint32_t>(1, (slot_count + 3) / 4);
    std::vector<murven::phf::KeyHashes> hashes;
    hashes.reserve(keys.size());
    for (const std::string& key : keys)
        hashes.push_back(murven::phf::hash_key(key, seed));

    std::vector<std::vector<std::uint32_t>> buckets(bucket_count);
    for (std::uint32_t i = 0; i < slot_count; ++i)
        buckets[hashes[i].bucket_hash % bucket_count].push_back(i);
    std::vector<std::uint32_t> order(bucket_count);
    std::iota(order.begin(), order.end(), 0U);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return buckets[a].size() > buckets[b].size();
    });

    PerfectHash result;
    result.seed = seed;
    result.displacements.assign(bucket_count, {0, 0});
    result.slot_of_key.assign(slot_count, 0);
    std::vector<bool> taken(slot_count, false);
    std::vector<std::uint32_t> trial;
    for (const std::uint32_t b : order) {
        if (buckets[b].empty())
            continue;
        bool placed = false;
        for (std::uint32_t d1 = 0; d1 < max_d1 && !placed; ++d1) {
            for (std::uint32_t d2 = 0; d2 < max_d2 && !placed; ++d2) {
                trial.clear();
                bool fits = true;
                for (const std::uint32_t key : buckets[b]) {
                    const std::uint32_t slot =
                        murven::phf::slot_of(hashes[key], {d1, d2}, slot_count);
                    if (taken[slot] || std::find(trial.begin(), trial.end(), slot) != trial.end()) {
                        fits = false;
                        break;
                    }
                    trial.push_back(slot);
                }
                if (!fits)
                    continue;
                for (std::size_t k = 0; k < trial.size(); ++k) {
                    taken[trial[k]] = true;
                    result.slot_of_key[buckets[b][k]] = trial[k];
                }
                result.displacements[b] = {d1, d2};
                placed = true;
            }
        }
        if (!placed)
            return std::nullopt;
    }
    return result;
}

} // namespace

std::optional<PerfectHash> build_perfect_hash(const std::vector<std::string>& keys) {
    if (std::set<std::string>(keys.begin(), keys.end()).size() != keys.size())
        return std::nullopt;
    if (keys.empty())
        return PerfectHash{first_seed, {}, {}};
    std::uint64_t seed = first_seed;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (auto found = try_seed(keys, seed))
            return found;
        seed = murven::phf::mix(seed);
    }
    return std::nullopt;
}

} // namespace embed
