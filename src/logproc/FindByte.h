#pragma once

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The first c in [p, end), or nullptr. Log lines are short, so an inlined scan of sixteen bytes at
// a time beats a call to memchr, whose set-up costs more than the search on a hundred bytes.
inline const char* FindByte(const char* p, const char* end, char c) {
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(c);
    for (; end - p >= 16; p += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(block, needle));
        if (mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
    for (; p < end; ++p) {
        if (*p == c)
            return p;
    }
    return nullptr;
#else
    return static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(end - p)));
#endif
}

// The first CR in [p, end) that is not the first half of a CR LF, or nullptr; a CR as the last
// byte counts, since what follows it is not known. CR LF logs have a CR on every line, so this
// looks at sixteen CRs and their next bytes at once rather than stopping at each.
inline const char* FindLoneCr(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; end - p > 16; p += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, cr)));
        const unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(next, lf)));
        if (const unsigned lone = crs & ~lfs)
            return p + __builtin_ctz(lone);
    }
#endif
    for (; p < end; ++p) {
        if (*p == '\r' && (p + 1 == end || p[1] != '\n'))
            return p;
    }
    return nullptr;
}
