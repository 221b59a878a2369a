#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

// The first `limit` of a stream of entries in the order `before` gives (every one when limit
// is negative), kept in a heap whose front is the last of them, so that a long stream costs
// one comparison for most entries.
template <class Entry, class Before>
class BestOf {
public:
    BestOf(int limit, Before before) : m_limit(limit), m_before(before) {}

    // Whether an entry must now come before last() to be kept.
    bool full() const { return m_limit > 0 && m_kept.size() >= size_t(m_limit); }
    // The last entry kept; only when full().
    const Entry& last() const { return m_kept.front(); }

    void offer(Entry e) {
        if (m_limit == 0)
            return;
        if (m_limit < 0) {
            m_kept.push_back(std::move(e));
            return;
        }
        if (full()) {
            if (!m_before(e, m_kept.front()))
                return;
            std::pop_heap(m_kept.begin(), m_kept.end(), m_before);
            m_kept.back() = std::move(e);
        } else {
            m_kept.push_back(std::move(e));
        }
        std::push_heap(m_kept.begin(), m_kept.end(), m_before);
    }

    // The entries kept, first first; the list is empty afterwards.
    std::vector<Entry> take() {
        std::sort(m_kept.begin(), m_kept.end(), m_before);
        return std::exchange(m_kept, {});
    }

private:
    int m_limit;
    Before m_before;
    std::vector<Entry> m_kept;
};
