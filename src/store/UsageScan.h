#pragma once

#include "store/StatsDb.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

// One reading of table Usage, straight through SQLite (a million rows through the toolkit
// would take seconds), for what the lists need of it:
// - tops: for each field the rows whose count is above zero, highest first, ties by ID with
//   ASCII letter case folded (as lower(ID) orders them); at most topLimit rows a list, every row
//   when topLimit is negative, none when it is 0. Only a row that can still make a list has
//   its ID folded.
// - visit: every row, with the fields' values in the order asked, for lists that group the
//   addresses (by domain, say); a value of 0 or below is not the field's to list, and a count
//   the grid stored as a real is taken as its whole part.
using UsageVisit = std::function<void(std::string_view id, const int64_t* values)>;
bool ScanUsage(const StatsDb& db, const std::vector<UsageField>& fields, int topLimit,
               std::vector<std::vector<TopRow>>* tops, const UsageVisit& visit, QString* error);
