#include "store/WriteTransaction.h"

#include "store/Schema.h"
#include "store/StatsDb.h"

#include <sqlite3.h>

#include <QElapsedTimer>

bool WriteTransaction::begin(QString* error) {
    if (m_active)
        return true;
    sqlite3* handle = m_db.handle();
    QElapsedTimer waited;
    waited.start();
    int rc = SQLITE_OK;
    for (;;) {
        rc = sqlite3_exec(handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            break;
        const int code = rc & 0xff;
        const bool busy = code == SQLITE_BUSY || code == SQLITE_LOCKED;
        if (!busy || !m_db.busyWait() || waited.elapsed() > m_db.lockWaitMs())
            break;
        m_db.busyWait()();
    }
    if (rc != SQLITE_OK) {
        *error = m_db.failureText(rc, QString::fromUtf8(sqlite3_errmsg(handle)));
        return false;
    }
    m_active = true;
    // The lock is ours now; what follows may wait for readers as long as the engine likes.
    sqlite3_busy_timeout(handle, 5000);
    if (!Schema::upgrade(handle, m_db.path(), error)) {
        rollback();
        return false;
    }
    return true;
}

bool WriteTransaction::commit(QString* error) {
    if (!m_active) {
        *error = m_db.describe(QStringLiteral("Database error in"),
                               QStringLiteral("no write is under way"));
        return false;
    }
    const int rc = sqlite3_exec(m_db.handle(), "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        *error = m_db.failureText(rc, QString::fromUtf8(sqlite3_errmsg(m_db.handle())));
        rollback();
        return false;
    }
    m_active = false;
    return true;
}

void WriteTransaction::rollback() {
    if (!m_active)
        return;
    m_active = false;
    // A failed statement may have ended the transaction already; then there is nothing to undo.
    if (!sqlite3_get_autocommit(m_db.handle()))
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    // A write that failed on a full disk or an I/O error can leave the engine unable to undo it
    // there and then: the file stays half-written beside its journal until a connection that may
    // write reads it. Read it now, so that what the run leaves is the file as it was, whole on its
    // own, for a copy, a move or a reader without write access.
    sqlite3_exec(m_db.handle(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
}
