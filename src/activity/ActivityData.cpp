#include "activity/ActivityData.h"

#include "ground/UiPort.h"
#include "ground/modShared.h"
#include "store/DatabaseLocator.h"
#include "store/StatsDb.h"
#include "store/TrafficRows.h"
#include "store/TrafficTable.h"

#include <cmath>
#include <vector>

using modShared::MaxOf;
using modShared::MinOf;

bool LoadActivityFrom(StatsDb& db, ActivityData& data, QString* error) {
    std::vector<TrafficRow> rows;
    if (!TrafficTable(db).read(&rows, error))
        return false;
    LoadActivityFromRows(rows, data);
    return true;
}

void LoadActivityFromRows(const std::vector<TrafficRow>& rows, ActivityData& data) {
    if (rows.empty())
        return;
    // Months are found by RowNo, so a missing or an extra row shifts nothing.
    const TrafficByRowNo months = ArrangeTrafficRows(rows);
    data.MinIn = months[1].inCount;
    data.MinOut = months[1].outCount;
    data.MaxIn = 0;
    data.MaxOut = 0;
    for (size_t m = 1; m <= 12; ++m) {
        data.MonthOut[m] = months[m].outCount;
        data.MonthIn[m] = months[m].inCount;
        data.MinIn = MinOf(data.MinIn, data.MonthIn[m]);
        data.MinOut = MinOf(data.MinOut, data.MonthOut[m]);
        data.MaxIn = MaxOf(data.MaxIn, data.MonthIn[m]);
        data.MaxOut = MaxOf(data.MaxOut, data.MonthOut[m]);
    }
}

void LoadActivity(UiPort& port, const QString& programDir, ActivityData& data) {
    const std::optional<QString> path = LocateStatsDb(port, programDir);
    if (!path)
        return;
    QString error;
    std::unique_ptr<StatsDb> db = StatsDb::open(*path, &error);
    if (!db || !LoadActivityFrom(*db, data, &error))
        port.message(error, MsgStyle::Critical, QStringLiteral("Error"));
}

double LineValueFor(float s) {
    struct Row {
        float atLeast;
        double value;
    };
    static constexpr Row kRows[] = {{100000, 250000}, {50000, 100000}, {25000, 50000},
                                    {10000, 25000},   {5000, 10000},   {2500, 5000},
                                    {1000, 2500},     {500, 1000},     {250, 500},
                                    {100, 250},       {50, 100}};
    if (s >= 250000) {
        // Above the table the values go on in its steps (2.5, 5, 10 times a power of ten), each
        // taken once the spread reaches the one below it, so a busy server's months stay on the
        // plot instead of being clipped off its top.
        double value = 250000;
        int mantissa = 0;  // 0: 2.5, 1: 5, 2: 1
        static constexpr double kFactor[] = {2, 2, 2.5};
        while (s >= value && value < 1e300) {
            value *= kFactor[mantissa];
            mantissa = (mantissa + 1) % 3;
        }
        return value;
    }
    for (const Row& row : kRows) {
        if (s >= row.atLeast)
            return row.value;
    }
    return s > 1 ? 50 : 500000;
}

ChartScaleResult ChartScale(const ActivityData& data, double plotHeight) {
    ChartScaleResult scale;
    const double lowest = MinOf(data.MinIn, data.MinOut);
    const double highest = MaxOf(data.MaxIn, data.MaxOut);
    // Heights and labels are measured from zero, so a year with mail in every month needs the
    // spread from zero as well; otherwise its series would lie above the plot.
    const double base = lowest > 0 ? 0 : lowest;
    scale.gridSteps = static_cast<int>(MaxOf(std::floor(plotHeight / 250), 1));
    scale.spreadPerStep = static_cast<float>((highest - base) / scale.gridSteps);
    scale.valuePerLine = LineValueFor(scale.spreadPerStep);
    scale.twipsPerCount = 250 / scale.valuePerLine;
    return scale;
}

double HeightOfCount(double count, double plotHeight, double twipsPerCount) {
    return modShared::RoundHalfEven(plotHeight - count * twipsPerCount);
}

QString ValueText(float value) {
    // 'g' with seven digits switches to exponent form from ten million, as the labels need.
    QString text = QString::number(static_cast<double>(value), 'g', 7);
    text.replace(QLatin1Char('e'), QLatin1Char('E'));
    return QLatin1Char(' ') + text;
}
