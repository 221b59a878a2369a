#include "logproc/AddressTable.h"

#include <cstring>

namespace {

// Lower-cases the ASCII capitals among eight bytes at once; other bytes stay as they are.
inline uint64_t foldAscii8(uint64_t w) {
    const uint64_t low7 = w & 0x7F7F7F7F7F7F7F7Full;
    const uint64_t atLeastA = low7 + 0x3F3F3F3F3F3F3F3Full;  // high bit set for bytes >= 'A'
    const uint64_t aboveZ = low7 + 0x2525252525252525ull;    // high bit set for bytes > 'Z'
    const uint64_t upper = (atLeastA ^ aboveZ) & ~w & 0x8080808080808080ull;
    return w | (upper >> 2);
}

inline uint64_t load8(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

inline uint64_t loadTail(const char* p, size_t n) {
    uint64_t w = 0;
    for (size_t i = 0; i < n; ++i)
        w |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return w;
}

inline uint64_t mix(uint64_t h, uint64_t w) {
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 32);
}

}  // namespace

AddressTable::AddressTable() : m_slots(1024) {}

uint64_t AddressTable::hash(std::string_view s) {
    uint64_t h = s.size() * 0x9E3779B97F4A7C15ull;
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8)
        h = mix(h, foldAscii8(load8(s.data() + i)));
    if (i < s.size())
        h = mix(h, foldAscii8(loadTail(s.data() + i, s.size() - i)));
    return h;
}

bool AddressTable::sameAddress(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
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

AddressTable::Entry& AddressTable::operator[](std::string_view address) {
    const uint64_t h = hash(address);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        Slot& slot = m_slots[i];
        if (slot.entry == 0) {
            m_entries.push_back({std::string(address), 0, 0});
            slot = {h, static_cast<uint32_t>(m_entries.size())};
            Entry& added = m_entries.back();
            if (m_entries.size() * 2 > m_slots.size()) {
                grow();
                return m_entries.back();
            }
            return added;
        }
        if (slot.hash == h && sameAddress(m_entries[slot.entry - 1].address, address))
            return m_entries[slot.entry - 1];
    }
}

void AddressTable::grow() {
    std::vector<Slot> old(m_slots.size() * 2);
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old) {
        if (slot.entry == 0)
            continue;
        size_t i = slot.hash & mask;
        while (m_slots[i].entry != 0)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}
