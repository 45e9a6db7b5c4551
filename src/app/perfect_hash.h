// The perfect hash shared by the asset embedding tool (which picks the displacements when the
// program is built) and the look-up at run time. Both sides must hash identically, so this
// header is the only definition of it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace murven::phf {

// The three values one key contributes: which bucket it falls in and the two factors that
// a bucket's displacement combines into a slot.
struct KeyHashes {
    std::uint32_t bucket_hash;
    std::uint32_t f1;
    std::uint32_t f2;
};

constexpr std::uint64_t mix(std::uint64_t x) {
    // The splitmix64 finaliser: every input bit reaches every output bit.
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

constexpr KeyHashes hash_key(std::string_view key, std::uint64_t seed) {
    std::uint64_t h = seed ^ 0xcbf29ce484222325ULL;
    for (const char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    const std::uint64_t a = mix(h ^ key.size());
    const std::uint64_t b = mix(a ^ seed);
    return {static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(a),
            static_cast<std::uint32_t>(b)};
}

struct Displacement {
    std::uint32_t d1;
    std::uint32_t d2;
};

constexpr std::uint32_t slot_of(const KeyHashes& h, Displacement d, std::uint32_t slot_count) {
    const std::uint64_t mixed =
        static_cast<std::uint64_t>(d.d2) + static_cast<std::uint64_t>(h.f1) * d.d1 + h.f2;
    return static_cast<std::uint32_t>(mixed % slot_count);
}

// A constant map from text keys to values: `slots` holds one entry per key at the place its
// hash leads to, so a look-up hashes once, reads one displacement and compares one key.
template <class Value>
struct Map {
    struct Entry {
        std::string_view key;
        Value value;
    };

    std::uint64_t seed = 0;
    std::span<const Displacement> displacements;
    std::span<const Entry> slots;

    const Value* find(std::string_view key) const {
        if (slots.empty() || displacements.empty())
            return nullptr;
        const KeyHashes h = hash_key(key, seed);
        const Displacement d = displacements[h.bucket_hash % displacements.size()];
        const Entry& entry = slots[slot_of(h, d, static_cast<std::uint32_t>(slots.size()))];
        return entry.key == key ? &entry.value : nullptr;
    }

    std::size_t size() const { return slots.size(); }
};

} // namespace murven::phf
