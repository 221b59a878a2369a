/*
 * Asks whether to wipe the statistics and, after a Yes, resets every count in the database at the
 * given path.
 */
#include "maintenance/Restart.h"

#include "ground/UiPort.h"
#include "ground/modShared.h"
#include "store/CountsReset.h"
#include "store/StatsDb.h"

QString RestartQuestion() {
    return QStringList{QStringLiteral("This will complely destroy"),
                       QStringLiteral("any accumulated data and restart"),
                       QStringLiteral("CORVANA from scratch."), QString(),
                       QStringLiteral("Restart?")}
        .join(modShared::CrLf);
}

void Restart(UiPort& port, const QString& dbPath, const std::function<QDateTime()>& clock) {
    QString error;
    std::unique_ptr<StatsDb> db = StatsDb::open(dbPath, &error);
    // Checked before asking, so the question is never put when the file cannot be written.
    if (!db || !db->checkWritable(&error)) {
        port.message(error, MsgStyle::Critical, QStringLiteral("Error"));
        return;
    }
    if (port.message(RestartQuestion(), MsgStyle::YesNoCancel, kRestartTitle) != MsgAnswer::Yes)
        return;
    // The clock is read only after the Yes, so the reset is stamped with that moment.
    if (!ResetAllCounts(*db, clock(), &error))
        port.message(error, MsgStyle::Critical, QStringLiteral("Error"));
}
