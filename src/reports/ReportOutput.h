#pragma once

#include "ground/UiPort.h"

#include <QString>

inline const QString kSaveReportTitle = QStringLiteral("Save Report");
inline const QString kSaveReportFilter =
    QStringLiteral("Corvana (*.txt)|*.txt|All Files (*.*)|*.*");
inline const QString kSaveReportSuffix = QStringLiteral("*.txt");

// The bytes of a saved report: the text plus one CR LF, as UTF-8.
QByteArray ReportFileBytes(const QString& text);

// Writes ReportFileBytes(text), replacing a regular file whole or not at all; a device or FIFO
// is written in place.
bool WriteReportFile(const QString& path, const QString& text, QString* error);

// True when path is, under any name or link, a statistics database the program uses: the
// session's (sessionDb, when one is chosen) or the "Corvana.mdb" of the current folder or of the
// program's folder.
bool IsStatsDbInUse(const QString& path, const QString& programDir, const QString& sessionDb);

// Save: asks for the file, starting in the program's folder with the preset name, and writes it.
// An existing file is replaced without a question, except the statistics database, which is
// refused with a message. A cancel writes nothing. dialogFileName is the dialog's name, the
// chosen path after a save. sessionDb is the database the session has chosen, empty before one.
void SaveReport(UiPort& port, const QString& programDir, const QString& sessionDb,
                const QString& text, QString& dialogFileName);
