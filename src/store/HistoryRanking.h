#pragma once

#include "store/HistoryTable.h"

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

// One row of a list ranked from the history.
struct RankedAddress {
    int64_t addressNo = 0;
    int64_t value = 0;
    QString id;
};

// (value, address number) pairs, each address once, values above 0.
using AddressValues = std::vector<std::pair<int64_t, int64_t>>;

// The limit largest of values (every one when limit is negative), largest first, ties in the
// order of the addresses' folded keys, as every list by address orders them.
bool RankAddresses(const HistoryTable& history, AddressValues values, int limit,
                   std::vector<RankedAddress>* ranked, QString* error);
