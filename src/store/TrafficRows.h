#pragma once

#include "store/StatsDb.h"

#include <array>
#include <vector>

// The name a Traffic row is made with: "January" to "December" for rows 1 to 12, "Total" for 13.
QString TrafficRowName(int rowNo);

// The Traffic rows by their RowNo, at index 1 (January) to 13 (the totals); index 0 is unused.
// A row the table lacks reads as zero counts under its usual name, never updated; a row with
// another number is left out, and of two rows with one number the first counts. So a damaged
// table never shifts the months.
using TrafficByRowNo = std::array<TrafficRow, StatsDb::kTrafficRows + 1>;
TrafficByRowNo ArrangeTrafficRows(const std::vector<TrafficRow>& rows);
