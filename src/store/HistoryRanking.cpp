#include "store/HistoryRanking.h"

#include <algorithm>
#include <unordered_map>

bool RankAddresses(const HistoryTable& history, AddressValues values, int limit,
                   std::vector<RankedAddress>* ranked, QString* error) {
    // Only the rows that can make the list need their IDs: those above the last listed value,
    // and the ties with it, whose order the IDs decide.
    if (limit >= 0 && values.size() > size_t(limit)) {
        if (limit == 0)
            values.clear();
        else {
            const auto cut = values.begin() + limit - 1;
            std::nth_element(values.begin(), cut, values.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
            const int64_t last = cut->first;
            values.erase(std::partition(values.begin(), values.end(),
                                        [last](const auto& v) { return v.first >= last; }),
                         values.end());
        }
    }
    std::vector<int64_t> numbers;
    numbers.reserve(values.size());
    std::unordered_map<int64_t, int64_t> valueOfNo;
    for (const auto& [value, no] : values) {
        numbers.push_back(no);
        valueOfNo[no] = value;
    }
    std::vector<int64_t> ordered;
    std::vector<QString> ids;
    if (!history.idsInOrder(numbers, &ordered, &ids, error))
        return false;
    // In the index's order already: a stable sort by value keeps it for the ties.
    ranked->clear();
    ranked->reserve(ordered.size());
    for (size_t i = 0; i < ordered.size(); ++i)
        ranked->push_back({ordered[i], valueOfNo[ordered[i]], std::move(ids[i])});
    std::stable_sort(
        ranked->begin(), ranked->end(),
        [](const RankedAddress& a, const RankedAddress& b) { return a.value > b.value; });
    if (limit >= 0 && ranked->size() > size_t(limit))
        ranked->resize(size_t(limit));
    return true;
}
