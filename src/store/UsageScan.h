#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string_view>

class StatsDb;

// Every row of table Usage read once, straight through SQLite, for lists that group the
// addresses (by domain, say): a million rows through the toolkit would take seconds.
struct UsageCounts {
    int64_t totalIn = 0, totalOut = 0, lastIn = 0, lastOut = 0;
};
using UsageVisit = std::function<void(std::string_view id, const UsageCounts& counts)>;
bool ScanUsage(const StatsDb& db, const UsageVisit& f, QString* error);
