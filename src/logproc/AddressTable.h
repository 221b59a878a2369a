#pragma once

#include "ground/TextHash.h"
#include "logproc/LargePages.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

// Per-address counts of one run, keyed by address without regard to ASCII letter case (as the
// database matches IDs); the first spelling met is kept. Every distinct byte sequence is its own
// address, NUL bytes included.
//
// The lookup is on the path of every counted log line, and a large provider's log holds millions
// of addresses, so the table is built for few cache misses and little memory: each address is one
// record (its counts, then its bytes) packed into large blocks, and the open-addressing slots hold
// 32 bits of the hash beside the record's handle. A lookup touches one slot and one record.
// A record keeps 32-bit counts; the rare count that passes 2^32 carries the excess into a side
// table, so every count stays exact.
//
// Counts are also kept per month of the year (1..12; 0 for "the month the run stands in", see
// relabelMonth0). A record holds the counts of the month its address was last counted in; when
// the address turns up in another month, those counts move to a side table. Logs run forward in
// time, so that happens about once per address and month, never per line.
class AddressTable {
public:
    struct Counts {
        int64_t in = 0;
        int64_t out = 0;
    };
    using Handle = uint32_t;

    // An address's place in the order the database index keeps (ASCII letter case folded):
    // its first twelve folded bytes, so that most comparisons never touch the record.
    struct SortKey {
        uint64_t head = 0;
        uint32_t tail = 0;
        Handle handle = 0;
    };

    AddressTable();
    AddressTable(AddressTable&&) noexcept;
    AddressTable& operator=(AddressTable&&) noexcept;
    ~AddressTable();

    // Adds to an address's counts (in, out >= 0), adding the address when it is new.
    void add(std::string_view address, int64_t in, int64_t out) {
        add(address, hash(address), in, out);
    }
    // The same with the address's hash() already taken.
    void add(std::string_view address, uint64_t hash, int64_t in, int64_t out) {
        addInMonth(address, hash, 0, in, out);
    }
    // The same, counted in month (0..12).
    void addInMonth(std::string_view address, uint64_t hash, short month, int64_t in, int64_t out) {
        const Handle handle = findOrAdd(address, hash, month);
        if ((monthWord(handle) & kMonthMask) != static_cast<uint32_t>(month))
            moveToEarlier(handle, month);
        addToRecord(handle, in, out);
    }
    // An address's counts, all months together; zero for one not in the table.
    Counts countsOf(std::string_view address) const;
    // An address's counts in one month; zero for one not in the table.
    Counts countsOf(std::string_view address, short month) const;
    // Hints for a lookup to come, so that its cache misses overlap other work: first the slot
    // the hash leads to, then (once that slot has arrived) the record it points at.
    void prefetchSlot(uint64_t hash) const { __builtin_prefetch(&m_slots[home(tagOf(hash))]); }
    void prefetchRecord(uint64_t hash) const;
    void prefetch(Handle handle) const { __builtin_prefetch(record(handle)); }
    size_t size() const { return m_size; }

    std::string_view address(Handle handle) const;
    // All months together.
    Counts counts(Handle handle) const;
    // f(month, counts) for each month (0..12) the address has counts in, in month order.
    template <class F>
    void forEachMonth(Handle handle, F&& f) const {
        const uint32_t word = monthWord(handle);
        if (!(word & kHasEarlier)) {
            f(static_cast<short>(word & kMonthMask), recordCounts(handle));
            return;
        }
        const std::array<Counts, 13> months = monthsOf(handle);
        for (short m = 0; m <= 12; ++m) {
            if (months[m].in != 0 || months[m].out != 0)
                f(m, months[m]);
        }
    }
    // Gives the counts kept under month 0 to month: once the month a part of a log began in is
    // known, its lines before their first month belong there.
    void relabelMonth0(short month);
    // Every address in the order first met.
    template <class F>
    void forEach(F&& f) const {
        for (size_t b = 0; b < m_blocks.size(); ++b) {
            for (size_t at = b == 0 ? kUnit : 0; at < m_blockUsed[b];) {
                const Handle handle = makeHandle(b, at);
                const std::string_view a = address(handle);
                f(handle, a);
                at += recordSize(a.size());
            }
        }
    }

    // The addresses in the database index's order. Lookups end here: the slots are freed first.
    std::vector<SortKey> sortedKeys();
    // Orders two addresses of this or another table as the database index does: folded bytes,
    // then length; 0 for the same address.
    static int compare(const SortKey& a, const AddressTable& tableA, const SortKey& b,
                       const AddressTable& tableB);

    // Letter case folded, and seeded with a value drawn once per process (see TextHash.h).
    static uint64_t hash(std::string_view s) { return hash(s, g_hashSeed); }
    static uint64_t hash(std::string_view s, uint64_t seed);
    static bool sameAddress(std::string_view a, std::string_view b);
    static int compareFolded(std::string_view a, std::string_view b);

private:
    static constexpr size_t kUnit = 4;
    static constexpr size_t kBlockBytes = kLargePageBytes;
    static constexpr int kUnitBits = 19;                     // kBlockBytes / kUnit units in a block
    static constexpr size_t kHeader = 4 * sizeof(uint32_t);  // in, out, length, month word
    static constexpr uint32_t kMonthMask = 0xF;              // the month of the record's counts
    static constexpr uint32_t kHasEarlier = 0x10;            // counts of other months are chained
    static constexpr int kChainShift = 5;  // above the flags: where the address's chain begins
    static constexpr size_t kMaxEarlierMonths = size_t(1) << (32 - kChainShift);
    static constexpr size_t kMaxBlocks = size_t(1) << (32 - kUnitBits);

    struct Slot {
        uint32_t tag = 0;
        Handle handle = 0;  // 0 is an empty slot: block 0 starts with an unused unit
    };

    static uint32_t tagOf(uint64_t h) { return static_cast<uint32_t>(h ^ (h >> 32)); }
    // The first slot to probe: the tag scaled to the table, which need not be a power of two.
    size_t home(uint32_t tag) const {
        return static_cast<size_t>((uint64_t(tag) * m_slots.size()) >> 32);
    }
    size_t next(size_t i) const { return i + 1 == m_slots.size() ? 0 : i + 1; }
    static size_t recordSize(size_t addressBytes) {
        return (kHeader + addressBytes + kUnit - 1) & ~(kUnit - 1);
    }
    static Handle makeHandle(size_t block, size_t offset) {
        return static_cast<Handle>((block << kUnitBits) | (offset / kUnit));
    }
    char* record(Handle handle) const {
        return m_blocks[handle >> kUnitBits].get() + (handle & ((1u << kUnitBits) - 1)) * kUnit;
    }
    Handle addRecord(std::string_view address, short month);
    Handle findOrAdd(std::string_view address, uint64_t hash, short month);
    uint32_t monthWord(Handle handle) const {
        uint32_t word;
        std::memcpy(&word, record(handle) + 3 * sizeof(uint32_t), sizeof word);
        return word;
    }
    void setMonthWord(Handle handle, uint32_t word) {
        std::memcpy(record(handle) + 3 * sizeof(uint32_t), &word, sizeof word);
    }
    // One month of an address's counts before the month its record holds; an address's
    // earlier months are chained, so that all of them cost one lookup.
    struct EarlierMonth {
        Counts counts;
        uint32_t next;  // kNoEarlier at the chain's end
        uint16_t month;
        uint16_t months;  // in the chain's first entry: a bit for each month the chain holds
    };
    static constexpr uint32_t kNoEarlier = UINT32_MAX;
    // f(EarlierMonth&) for each earlier month of the address.
    template <class F>
    void forEachEarlier(Handle handle, F&& f) const {
        const uint32_t word = monthWord(handle);
        if (!(word & kHasEarlier))
            return;
        for (uint32_t at = word >> kChainShift; at != kNoEarlier; at = m_earlierMonths[at].next)
            f(m_earlierMonths[at]);
    }
    Counts recordCounts(Handle handle) const;
    std::array<Counts, 13> monthsOf(Handle handle) const;
    void moveToEarlier(Handle handle, short month);
    Handle findHandle(std::string_view address, uint64_t hash) const;  // 0 when absent
    void addToRecord(Handle handle, int64_t in, int64_t out) {
        char* r = record(handle);
        uint32_t low[2];
        std::memcpy(low, r, sizeof low);
        const uint64_t sumIn = low[0] + static_cast<uint64_t>(in);
        const uint64_t sumOut = low[1] + static_cast<uint64_t>(out);
        low[0] = static_cast<uint32_t>(sumIn);
        low[1] = static_cast<uint32_t>(sumOut);
        std::memcpy(r, low, sizeof low);
        if ((sumIn | sumOut) >> 32)
            carry(handle, sumIn >> 32, sumOut >> 32);
    }
    void carry(Handle handle, uint64_t in, uint64_t out);
    void grow();

    using Slots = std::vector<Slot, LargePageAllocator<Slot>>;
    Slots m_slots;
    std::vector<LargeBytes> m_blocks;
    std::vector<size_t> m_blockUsed;
    size_t m_blockCapacity = 0;  // of the last block
    size_t m_size = 0;
    std::unordered_map<Handle, Counts> m_carried;  // counts' multiples of 2^32
    // Counts of other months, chained; each record's month word holds where its chain begins.
    // Kept in blocks that never move, so that growing never copies what is there nor holds it
    // twice.
    class EarlierMonths {
    public:
        EarlierMonth& operator[](uint32_t i) const {
            return m_blocks[i >> kBlockBits][i & ((1u << kBlockBits) - 1)];
        }
        size_t size() const { return m_size; }
        uint32_t push(const EarlierMonth& e) {
            if ((m_size & ((size_t(1) << kBlockBits) - 1)) == 0)
                m_blocks.emplace_back(new EarlierMonth[size_t(1) << kBlockBits]);
            const auto at = static_cast<uint32_t>(m_size++);
            (*this)[at] = e;
            return at;
        }

    private:
        static constexpr int kBlockBits = 16;
        std::vector<std::unique_ptr<EarlierMonth[]>> m_blocks;
        size_t m_size = 0;
    };
    EarlierMonths m_earlierMonths;
};
