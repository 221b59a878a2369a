/*
 * Draws the seed once, during static initialisation, and hashes bytes by mixing them into it eight
 * at a time.
 */
#include "ground/TextHash.h"

#include <chrono>
#include <cstring>

#include <sys/random.h>
#include <unistd.h>

namespace {

uint64_t drawSeed() {
    uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed))
        return seed;
    // Without the system's random numbers (early at boot), a value no log can know in advance.
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return static_cast<uint64_t>(now) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(::getpid());
}

}  // namespace

const uint64_t g_hashSeed = drawSeed();

uint64_t SeededHash(std::string_view bytes) {
    // Mixing in the length keeps apart texts that differ only by trailing zero bytes, which the
    // zero-padded last word cannot tell apart.
    uint64_t h = g_hashSeed ^ (bytes.size() * 0x9E3779B97F4A7C15ull);
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, bytes.data() + i, 8);
        h = MixHashWord(h, w);
    }
    // An 11-byte text gives one full word, then its last 3 bytes padded with five zeros.
    if (i < bytes.size()) {
        uint64_t w = 0;
        std::memcpy(&w, bytes.data() + i, bytes.size() - i);
        h = MixHashWord(h, w);
    }
    return h;
}
