#pragma once

#include <QString>

#include <array>
#include <vector>

class SessionDatabase;

class StatsDb;
struct TrafficRow;
class UiPort;

// The twelve monthly counts behind the chart, with their extremes. Index 1 is January.
struct ActivityData {
    std::array<double, 13> MonthIn{};
    std::array<double, 13> MonthOut{};
    double MaxIn = 0;
    double MaxOut = 0;
    double MinIn = 0;
    double MinOut = 0;
};

// Fills data from the month rows, found by RowNo; the minima start from January's counts, the
// maxima from 0. A month the table lacks reads as zero; a row of another number is ignored. An
// empty table leaves data as it was.
bool LoadActivityFrom(StatsDb& db, ActivityData& data, QString* error);
void LoadActivityFromRows(const std::vector<TrafficRow>& rows, ActivityData& data);

// Finds the database by the location rule and loads from it; without a database the data keeps
// its values and nothing is said.
void LoadActivity(UiPort& port, const QString& programDir, ActivityData& data);
// The same on the session's database.
void LoadActivity(UiPort& port, SessionDatabase& database, ActivityData& data);

struct ChartScaleResult {
    int gridSteps = 1;
    float spreadPerStep = 0;
    double valuePerLine = 500000;
    double twipsPerCount = 0.0005;
};

// The value one 250-twip grid step stands for, chosen from the spread of the counts.
double LineValueFor(float spreadPerStep);
ChartScaleResult ChartScale(const ActivityData& data, double plotHeight);

// y of a count in plot coordinates, rounded half to even.
double HeightOfCount(double count, double plotHeight, double twipsPerCount);

// A value label's caption: seven significant digits, exponent form from ten million, one blank
// in front ("  250" is not possible; " 250", " 1E+07").
QString ValueText(float value);
