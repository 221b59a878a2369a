#pragma once

#include <cstddef>
#include <memory>
#include <new>

// Memory for the address table's large arrays, which are read at random: taken in 2 MB pages
// where the system grants them on request, so that a lookup in a table of millions of addresses
// does not miss the TLB on top of the cache. Smaller sizes come from the ordinary heap.
constexpr size_t kLargePageBytes = size_t(2) << 20;
void* AllocateLarge(size_t bytes);  // throws std::bad_alloc
void FreeLarge(void* p) noexcept;

struct FreeLargeDeleter {
    void operator()(char* p) const noexcept { FreeLarge(p); }
};
using LargeBytes = std::unique_ptr<char[], FreeLargeDeleter>;

template <class T>
struct LargePageAllocator {
    using value_type = T;
    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(AllocateLarge(n * sizeof(T))); }
    void deallocate(T* p, size_t) noexcept { FreeLarge(p); }
    template <class U>
    bool operator==(const LargePageAllocator<U>&) const noexcept {
        return true;
    }
};
