#pragma once

#include "ground/HtmlChart.h"
#include "store/StatsDb.h"

#include <vector>

// The chart window at its design size, as the report page draws it: the window's own geometry,
// so the page's scale, grid and series are the window's by construction.
HtmlChart ChartForPage(const std::vector<TrafficRow>& months);
