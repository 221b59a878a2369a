#pragma once

#include "store/StatsDb.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string_view>

// The rows of table Usage whose counter field is above 0, read once straight through SQLite,
// for lists that group the addresses (by domain, say): a million rows through the toolkit would
// take seconds. A count the grid stored as a real is taken as its whole part.
using UsageVisit = std::function<void(std::string_view id, int64_t value)>;
bool ScanUsage(const StatsDb& db, UsageField field, const UsageVisit& f, QString* error);
