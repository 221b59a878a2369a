#pragma once

#include <QString>

// Helpers and start-up values that every part of the program shares.
namespace modShared {

// Every multi-line text (reports, message boxes, the About text) joins its lines with this.
inline const QString CrLf = QStringLiteral("\r\n");

inline const QString kStatsDbName = QStringLiteral("Corvana.mdb");
inline const QString kDefaultLogName = QStringLiteral("mail.log");

// On equal arguments both give the second one.
double MaxOf(double first, double second);
double MinOf(double first, double second);

// A count shown by itself: its whole decimal digits behind one blank that stands in for a sign.
QString CountText(double count);

// Rounds to the nearest whole number, a half to the even neighbour.
double RoundHalfEven(double value);

}  // namespace modShared

// The program's mutable globals, owned by the main window and handed to whoever needs them.
struct SharedGlobals {
    QString LogFileName = modShared::kDefaultLogName;
    bool ShowUsageGrid = false;
    bool ShowTrafficGrid = false;
};
