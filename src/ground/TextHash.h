#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Text from a log is hashed with a value drawn once per process mixed in, so that nobody can
// build a log whose addresses or domains all share one hash: a hash table then turns into a
// list, and counting or grouping them takes time by the square of their number.
extern const uint64_t g_hashSeed;

// Mixes eight bytes into a hash: the full 128-bit product, folded. A bit that differs between
// two texts changes bits on both sides of it, in a way that depends on the bits around it, so no
// difference passes a step unchanged whatever the seed.
inline uint64_t MixHashWord(uint64_t h, uint64_t w) {
    const unsigned __int128 p = static_cast<unsigned __int128>(h ^ w) * 0xFF51AFD7ED558CCDull;
    return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
}

// A seeded hash of bytes, for hash tables keyed by text from a log.
uint64_t SeededHash(std::string_view bytes);

struct SeededStringHash {
    size_t operator()(const std::string& s) const { return SeededHash(s); }
};
