#include "logproc/LargePages.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

void* AllocateLarge(size_t bytes) {
    void* p = nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kLargePageBytes) {
        const size_t rounded = (bytes + kLargePageBytes - 1) & ~(kLargePageBytes - 1);
        p = std::aligned_alloc(kLargePageBytes, rounded);
        // Only a hint: where the system has no large pages to give, ordinary ones serve.
        if (p)
            madvise(p, rounded, MADV_HUGEPAGE);
    }
#endif
    if (!p)
        p = std::malloc(bytes == 0 ? 1 : bytes);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void FreeLarge(void* p) noexcept {
    std::free(p);
}
