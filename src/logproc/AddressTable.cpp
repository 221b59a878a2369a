/*
 * Keeps per-address counts in records packed into large blocks, found through open-addressing
 * slots that pair a 32-bit hash tag with each record's handle. Hashing, equality and ordering fold
 * ASCII capitals eight bytes at a time, so differently cased spellings meet in one record.
 * findOrAdd places new records with addRecord and grows the slots past 70% load. A record's counts
 * move into a chain of earlier months when its address turns up in another month, and counts past
 * 32 bits spill into m_carried. sortedKeys frees the slots, so every lookup must come before it.
 */
#include "logproc/AddressTable.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Lower-cases the ASCII capitals among eight bytes at once; other bytes stay as they are.
inline uint64_t foldAscii8(uint64_t w) {
    // The high bit is masked off so that adding 0x3F (at most 0x7F + 0x3F = 0xBE) never carries
    // into the next byte; ~w below keeps bytes with the high bit set unchanged.
    const uint64_t low7 = w & 0x7F7F7F7F7F7F7F7Full;
    const uint64_t atLeastA = low7 + 0x3F3F3F3F3F3F3F3Full;  // high bit set for bytes >= 'A'
    const uint64_t aboveZ = low7 + 0x2525252525252525ull;    // high bit set for bytes > 'Z'
    // Only A..Z set the first sum's high bit but not the second's: 'A' (0x41) gives 0x80 and 0x66,
    // so 0x20 is ORed in, making 'a'; '[' (0x5B) gives 0x9A and 0x80 and stays.
    const uint64_t upper = (atLeastA ^ aboveZ) & ~w & 0x8080808080808080ull;
    return w | (upper >> 2);
}

inline uint64_t load8(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Packs n (< 8) bytes with the first byte lowest and zeros above, so a tail hashes and compares as
// a zero-padded word.
inline uint64_t loadTail(const char* p, size_t n) {
    uint64_t w = 0;
    for (size_t i = 0; i < n; ++i)
        w |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return w;
}

// Up to eight folded bytes from position at, the first byte highest; missing bytes are 0.
inline uint64_t foldedWord(std::string_view s, size_t at) {
    if (at >= s.size())
        return 0;
    const size_t n = std::min<size_t>(8, s.size() - at);
    const uint64_t w = n == 8 ? load8(s.data() + at) : loadTail(s.data() + at, n);
    // On a little-endian host the swap makes the first byte most significant, so comparing words
    // as integers compares folded bytes in order.
    return __builtin_bswap64(foldAscii8(w));
}

}  // namespace

AddressTable::AddressTable() : m_slots(1024) {}
AddressTable::AddressTable(AddressTable&&) noexcept = default;
AddressTable& AddressTable::operator=(AddressTable&&) noexcept = default;
AddressTable::~AddressTable() = default;

uint64_t AddressTable::hash(std::string_view s, uint64_t seed) {
    // The length is mixed in because tails are zero-padded: without it "ab" and "ab\0" would mix
    // identical words.
    uint64_t h = seed ^ (s.size() * 0x9E3779B97F4A7C15ull);
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8)
        h = MixHashWord(h, foldAscii8(load8(s.data() + i)));
    if (i < s.size())
        h = MixHashWord(h, foldAscii8(loadTail(s.data() + i, s.size() - i)));
    return h;
}

bool AddressTable::sameAddress(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // Identical bytes, the usual case for a repeated address, skip the folding.
    if (std::memcmp(a.data(), b.data(), a.size()) == 0)
        return true;
    size_t i = 0;
    for (; i + 8 <= a.size(); i += 8) {
        if (foldAscii8(load8(a.data() + i)) != foldAscii8(load8(b.data() + i)))
            return false;
    }
    return i == a.size() || foldAscii8(loadTail(a.data() + i, a.size() - i)) ==
                                foldAscii8(loadTail(b.data() + i, b.size() - i));
}

int AddressTable::compareFolded(std::string_view a, std::string_view b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; i += 8) {
        // Both sides are cut to the common length so that padding past it cannot decide; "abc"
        // against "ABCD" matches over three bytes, and the length then puts it first.
        const uint64_t x = foldedWord(a.substr(0, common), i);
        const uint64_t y = foldedWord(b.substr(0, common), i);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string_view AddressTable::address(Handle handle) const {
    const char* r = record(handle);
    uint32_t length;
    // Header words are in, out, length and month word; the address bytes follow the 16-byte
    // header.
    std::memcpy(&length, r + 2 * sizeof(uint32_t), sizeof length);
    return {r + kHeader, length};
}

AddressTable::Counts AddressTable::recordCounts(Handle handle) const {
    uint32_t low[2];
    // The record holds only the low 32 bits of each count; m_carried holds the multiples of 2^32
    // and is searched only when not empty.
    std::memcpy(low, record(handle), sizeof low);
    Counts c{low[0], low[1]};
    if (!m_carried.empty()) {
        if (const auto it = m_carried.find(handle); it != m_carried.end()) {
            c.in += it->second.in;
            c.out += it->second.out;
        }
    }
    return c;
}

AddressTable::Counts AddressTable::counts(Handle handle) const {
    Counts c = recordCounts(handle);
    if (monthWord(handle) & kHasEarlier) {
        forEachEarlier(handle, [&c](const EarlierMonth& e) {
            c.in += e.counts.in;
            c.out += e.counts.out;
        });
    }
    return c;
}

std::array<AddressTable::Counts, 13> AddressTable::monthsOf(Handle handle) const {
    std::array<Counts, 13> months{};
    const uint32_t word = monthWord(handle);
    months[word & kMonthMask] = recordCounts(handle);
    if (word & kHasEarlier) {
        forEachEarlier(handle, [&months](const EarlierMonth& e) {
            months[e.month].in += e.counts.in;
            months[e.month].out += e.counts.out;
        });
    }
    return months;
}

void AddressTable::moveToEarlier(Handle handle, short month) {
    const uint32_t word = monthWord(handle);
    const Counts c = recordCounts(handle);
    const uint32_t recordMonth = word & kMonthMask;
    // The chain head's mask has a bit per month 0..12, so whether recordMonth is already chained
    // needs no walk.
    const uint16_t bit = static_cast<uint16_t>(1u << recordMonth);
    uint32_t chain = word & kHasEarlier ? word >> kChainShift : kNoEarlier;
    const uint16_t held = chain == kNoEarlier ? 0 : m_earlierMonths[chain].months;
    if (held & bit) {
        // Back to a month the chain holds, as out-of-order lines do: walked to find it. Logs
        // run forward, so the usual move is to a month the chain has not got, and costs no walk.
        forEachEarlier(handle, [&](EarlierMonth& e) {
            if (e.month == recordMonth) {
                e.counts.in += c.in;
                e.counts.out += c.out;
            }
        });
    } else {
        // The chain index must fit the 27 bits above the flags in the month word.
        if (m_earlierMonths.size() == kMaxEarlierMonths)
            throw std::bad_alloc();
        // The new entry becomes the chain head and so carries the whole mask; only the head's mask
        // is ever read.
        chain = m_earlierMonths.push(
            {c, chain, static_cast<uint16_t>(recordMonth), static_cast<uint16_t>(held | bit)});
    }
    // The moved counts, carried multiples of 2^32 included, now live in the chain, so the record
    // restarts at zero for the new month.
    std::memset(record(handle), 0, 2 * sizeof(uint32_t));
    m_carried.erase(handle);
    setMonthWord(handle, static_cast<uint32_t>(month) | kHasEarlier | (chain << kChainShift));
}

void AddressTable::relabelMonth0(short month) {
    if (month == 0)
        return;
    forEach([this, month](Handle handle, std::string_view) {
        const uint32_t word = monthWord(handle);
        if ((word & kMonthMask) == 0)
            setMonthWord(handle, (word & ~kMonthMask) | static_cast<uint32_t>(month));
        if (!(word & kHasEarlier))
            return;
        // The month's own entry takes month 0's counts; without one, month 0's becomes it.
        EarlierMonth* zero = nullptr;
        EarlierMonth* into = nullptr;
        forEachEarlier(handle, [&](EarlierMonth& e) {
            if (e.month == 0)
                zero = &e;
            else if (e.month == static_cast<uint32_t>(month))
                into = &e;
        });
        if (!zero)
            return;
        // Renaming keeps the chain intact; the head's mask trades bit 0 for the month's bit so
        // that later moves find the entry.
        if (!into) {
            zero->month = static_cast<uint16_t>(month);
            EarlierMonth& first = m_earlierMonths[word >> kChainShift];
            first.months = static_cast<uint16_t>((first.months & ~1u) | (1u << month));
            return;
        }
        into->counts.in += zero->counts.in;
        into->counts.out += zero->counts.out;
        // The emptied month-0 entry stays chained; with zero counts it adds nothing to any total.
        zero->counts = Counts{};
    });
}

AddressTable::Counts AddressTable::countsOf(std::string_view address) const {
    const Handle handle = findHandle(address, hash(address));
    // No record has handle 0, since block 0 begins at kUnit, so 0 marks an absent address.
    return handle == 0 ? Counts{} : counts(handle);
}

AddressTable::Counts AddressTable::countsOf(std::string_view address, short month) const {
    const Handle handle = findHandle(address, hash(address));
    return handle == 0 ? Counts{} : monthsOf(handle)[month];
}

void AddressTable::carry(Handle handle, uint64_t in, uint64_t out) {
    Counts& carried = m_carried[handle];
    // in and out arrive in units of 2^32: a low word at 0xFFFFFFFF plus 1 gives sumIn 2^32, the
    // record keeps 0, and 2^32 is added here.
    carried.in += static_cast<int64_t>(in << 32);
    carried.out += static_cast<int64_t>(out << 32);
}

AddressTable::Handle AddressTable::addRecord(std::string_view address, short month) {
    // Records round up to 4-byte units so that offset / kUnit fits the handle: a 5-byte address
    // needs 16 + 5 = 21 bytes, rounded to 24.
    const size_t need = recordSize(address.size());
    // Only the last block takes new records; room left in earlier blocks stays unused.
    if (m_blocks.empty() || m_blockUsed.back() + need > m_blockCapacity) {
        if (m_blocks.size() == kMaxBlocks)
            throw std::bad_alloc();
        // An address too long for a block gets a block of its own. The bytes are not cleared:
        // each record is written whole before it is read.
        m_blockCapacity = std::max(kBlockBytes, need);
        m_blocks.emplace_back(static_cast<char*>(AllocateLarge(m_blockCapacity)));
        // Block 0 skips its first unit so that no record gets handle 0, the empty-slot mark.
        m_blockUsed.push_back(m_blocks.size() == 1 ? kUnit : 0);
    }
    const size_t at = m_blockUsed.back();
    char* r = m_blocks.back().get() + at;
    const uint32_t header[4] = {0, 0, static_cast<uint32_t>(address.size()),
                                static_cast<uint32_t>(month)};
    std::memcpy(r, header, kHeader);
    std::memcpy(r + kHeader, address.data(), address.size());
    m_blockUsed.back() = at + need;
    ++m_size;
    return makeHandle(m_blocks.size() - 1, at);
}

void AddressTable::prefetchRecord(uint64_t hash) const {
    const uint32_t tag = tagOf(hash);
    // Only the first few slots: a longer probe is rare, and a hint must stay cheap.
    for (size_t i = home(tag), n = 0; n < 4 && m_slots[i].handle != 0; i = next(i), ++n) {
        // A matching tag may still be another address; this is only a hint, and the lookup
        // compares the bytes.
        if (m_slots[i].tag == tag) {
            __builtin_prefetch(record(m_slots[i].handle));
            return;
        }
    }
}

AddressTable::Handle AddressTable::findOrAdd(std::string_view address, uint64_t hash, short month) {
    const uint32_t tag = tagOf(hash);
    for (size_t i = home(tag);; i = next(i)) {
        Slot& slot = m_slots[i];
        if (slot.handle == 0) {
            const Handle handle = addRecord(address, month);
            slot = {tag, handle};
            // With 1024 slots the 717th address passes 70% (7170 > 7168) and the slots grow to
            // 1536; handles point into blocks, so the returned one stays valid.
            if (m_size * 10 > m_slots.size() * 7)
                grow();
            return handle;
        }
        if (slot.tag == tag && sameAddress(this->address(slot.handle), address))
            return slot.handle;
    }
}

AddressTable::Handle AddressTable::findHandle(std::string_view address, uint64_t hash) const {
    if (m_slots.empty())  // after sortedKeys()
        return 0;
    const uint32_t tag = tagOf(hash);
    for (size_t i = home(tag);; i = next(i)) {
        const Slot& slot = m_slots[i];
        if (slot.handle == 0)
            return 0;
        if (slot.tag == tag && sameAddress(this->address(slot.handle), address))
            return slot.handle;
    }
}

void AddressTable::grow() {
    // By half, not double: the slots of a few million addresses are a good part of the memory.
    Slots old(m_slots.size() / 2 * 3);
    old.swap(m_slots);
    for (const Slot& slot : old) {
        if (slot.handle == 0)
            continue;
        // home() needs only the tag, so entries are placed again without reading or rehashing any
        // address.
        size_t i = home(slot.tag);
        while (m_slots[i].handle != 0)
            i = next(i);
        m_slots[i] = slot;
    }
}

std::vector<AddressTable::SortKey> AddressTable::sortedKeys() {
    // Freed before the keys are built so that both never take memory at once; findHandle returns 0
    // from here on.
    Slots().swap(m_slots);
    std::vector<SortKey> keys;
    keys.reserve(m_size);
    forEach([&keys](Handle handle, std::string_view a) {
        // head holds the first eight folded bytes, tail the next four from the second word's high
        // half; short addresses get zeros there.
        keys.push_back({foldedWord(a, 0), static_cast<uint32_t>(foldedWord(a, 8) >> 32), handle});
    });
    std::sort(keys.begin(), keys.end(), [this](const SortKey& x, const SortKey& y) {
        return compare(x, *this, y, *this) < 0;
    });
    return keys;
}

int AddressTable::compare(const SortKey& a, const AddressTable& tableA, const SortKey& b,
                          const AddressTable& tableB) {
    // Zero padding sorts a prefix first, as compareFolded does; "ab" and "ab\0" tie on head and
    // tail, and the full comparison settles them by length.
    if (a.head != b.head)
        return a.head < b.head ? -1 : 1;
    if (a.tail != b.tail)
        return a.tail < b.tail ? -1 : 1;
    return compareFolded(tableA.address(a.handle), tableB.address(b.handle));
}
