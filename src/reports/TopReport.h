#pragma once

#include "store/StatsDb.h"

#include <QString>

#include <vector>

class UiPort;
class SessionDatabase;

// One of the four Top-100 lists of the View menu.
struct ReportKind {
    const char* menuName;
    const char* cliName;
    QString heading;
    UsageField field;
    QString saveName;
};

const std::vector<ReportKind>& ReportKinds();
const ReportKind* FindReportByCliName(const QString& name);

inline constexpr int kReportRows = 100;

// The heading, a rule of 49 "=", then "  7. sales (42)" lines (at most maxRows), joined by
// CR LF, with no line end after the last line.
QString BuildReportText(const QString& heading, const std::vector<TopRow>& rows,
                        size_t maxRows = kReportRows);

// What the main window's report box and its buttons hold.
struct ReportBoxState {
    QString text;
    bool buttonsEnabled = false;
    QString saveFileName;  // the save dialog's preset name
};

inline const QString kNoDataMessage = QStringLiteral("No data to process.");

// Reads the rows of one list (at most limit; a negative limit reads them all) from the database
// at dbPath; false with *error set on failure.
bool LoadTopRows(const QString& dbPath, UsageField field, std::vector<TopRow>* rows, QString* error,
                 int limit = kReportRows);

// View > a Top-100 list: finds the database, fills the box, enables Print and Save and presets
// the save name. When nothing qualifies, or the database cannot be had, the box stays as it was.
void ShowTopReport(UiPort& port, const QString& programDir, const ReportKind& kind,
                   ReportBoxState& box);
// The same on the session's database, which the first list then chooses when none is chosen.
void ShowTopReport(UiPort& port, SessionDatabase& database, const ReportKind& kind,
                   ReportBoxState& box);
