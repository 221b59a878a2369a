/*
 * Turns report text into a saved file. SaveReport asks the port for a name and refuses any path
 * that IsStatsDbInUse matches to a statistics database. Every other path goes to WriteReportFile,
 * which writes the UTF-8 bytes of ReportFileBytes through WriteFileWhole. dialogFileName takes the
 * chosen path before the database check, so a refused name is still the preset the next time.
 */
#include "reports/ReportOutput.h"

#include "ground/SafeWrite.h"
#include "ground/modShared.h"

#include <QDir>

QByteArray ReportFileBytes(const QString& text) {
    // BuildReportText ends without a line end, so this CR LF completes the last line of the file.
    return (text + modShared::CrLf).toUtf8();
}

bool WriteReportFile(const QString& path, const QString& text, QString* error) {
    QString reason;
    if (!WriteFileWhole(path, ReportFileBytes(text), &reason)) {
        *error = QObject::tr("Cannot save the report to \"%1\": %2.")
                     .arg(QDir::toNativeSeparators(path), reason);
        return false;
    }
    return true;
}

bool IsStatsDbInUse(const QString& path, const QString& programDir, const QString& sessionDb) {
    // This is resolved against the current folder at call time, so after EnterDataFolder changes
    // that folder it names a different file.
    const QString current = QDir::current().filePath(modShared::kStatsDbName);
    const QString program = QDir(programDir).filePath(modShared::kStatsDbName);
    // An empty sessionDb is skipped, so nothing is compared against an empty path before a session
    // database is chosen.
    return IsSameFile(path, current) || IsSameFile(path, program) ||
           (!sessionDb.isEmpty() && IsSameFile(path, sessionDb));
}

void SaveReport(UiPort& port, const QString& programDir, const QString& sessionDb,
                const QString& text, QString& dialogFileName) {
    FileDialogRequest request;
    request.title = kSaveReportTitle;
    request.filter = kSaveReportFilter;
    request.defaultSuffix = kSaveReportSuffix;
    request.directory = programDir;
    request.fileName = dialogFileName;
    const std::optional<QString> chosen = port.saveFileName(request);
    // A cancel or an empty name returns here, leaving dialogFileName as it was.
    if (!chosen || chosen->isEmpty())
        return;
    dialogFileName = *chosen;
    // The dialog never asks before replacing a file, so one slip of the name would otherwise
    // turn every count the program holds into report text.
    if (IsStatsDbInUse(*chosen, programDir, sessionDb)) {
        port.message(QObject::tr("\"%1\" is the statistics database; the report is not saved "
                                 "over it. Choose another file name.")
                         .arg(QDir::toNativeSeparators(*chosen)),
                     MsgStyle::Exclamation, kSaveReportTitle);
        return;
    }
    QString error;
    if (!WriteReportFile(*chosen, text, &error))
        port.message(error, MsgStyle::Critical, QStringLiteral("Error"));
}
