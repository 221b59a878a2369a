#pragma once

#include "logproc/AddressTable.h"

#include <array>
#include <cstdint>
#include <string_view>

// Counts addresses a few lines late. With a million addresses nearly every lookup misses the
// cache twice (slot, then record), and waiting on each miss in turn is most of the counting
// time. Here each address asks for its slot when it arrives and for its record half a queue
// later, and is counted when it leaves the queue, by which time both have usually arrived. The
// lookups keep log order, so the first spelling met still wins.
//
// The addresses are views into the reader's buffer: the queue must be flushed before the
// buffer moves and before anyone reads the table.
class CountQueue {
public:
    void add(AddressTable& table, std::string_view address, short month, bool sent) {
        if (m_added - m_done == kDepth)
            countOldest(table);
        const uint64_t hash = AddressTable::hash(address);
        table.prefetchSlot(hash);
        m_queue[m_added % kDepth] = {address, hash, month, sent};
        ++m_added;
        if (m_added - m_done > kDepth / 2)
            table.prefetchRecord(m_queue[(m_added - 1 - kDepth / 2) % kDepth].hash);
    }

    void flush(AddressTable& table) {
        while (m_done != m_added)
            countOldest(table);
    }

    bool empty() const { return m_done == m_added; }

private:
    static constexpr uint32_t kDepth = 16;

    struct Waiting {
        std::string_view address;
        uint64_t hash = 0;
        short month = 0;
        bool sent = false;
    };

    void countOldest(AddressTable& table) {
        const Waiting& w = m_queue[m_done % kDepth];
        table.addInMonth(w.address, w.hash, w.month, !w.sent, w.sent);
        ++m_done;
    }

    std::array<Waiting, kDepth> m_queue{};
    uint32_t m_added = 0, m_done = 0;
};
