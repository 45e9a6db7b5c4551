// Picks the displacements of a perfect hash over a fixed set of keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/perfect_hash.h"

namespace embed {

struct PerfectHash {
    std::uint64_t seed = 0;
    std::vector<murven::phf::Displacement> displacements;
    // slot_of_key[i] is the slot of keys[i].
    std::vector<std::uint32_t> slot_of_key;
};

// The first seed tried; the build stays reproducible because the search is deterministic.
inline constexpr std::uint64_t first_seed = 0x6d757276656e2d31ULL;

// Hash-and-displace: buckets of keys, the largest first, each given the smallest
// displacement that puts all its keys into free slots. Nothing for duplicate keys.
std::optional<PerfectHash> build_perfect_hash(const std::vector<std::string>& keys);

} // namespace embed
