#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Per-address counts of one run, keyed by address without regard to ASCII letter case (as the
// database matches IDs); the first spelling met is kept. Open addressing with the full hash in
// each slot, because the lookup is on the path of every counted log line.
class AddressTable {
public:
    struct Entry {
        std::string address;
        int64_t in = 0;
        int64_t out = 0;
    };

    AddressTable();
    Entry& operator[](std::string_view address);
    const std::vector<Entry>& entries() const { return m_entries; }
    size_t size() const { return m_entries.size(); }

    static uint64_t hash(std::string_view s);
    static bool sameAddress(std::string_view a, std::string_view b);

private:
    struct Slot {
        uint64_t hash = 0;
        uint32_t entry = 0;  // index + 1; 0 is an empty slot
    };
    void grow();

    std::vector<Slot> m_slots;
    std::vector<Entry> m_entries;
};
