#pragma once

#include <QSqlDatabase>

// While it lives, the connection waits at most waitMs for another program's lock, instead of
// its usual wait; the usual wait comes back when it goes. The grids read and write this way so
// that the window never freezes for as long as another program's write lasts.
class BriefLockWait {
public:
    static constexpr int kReadWaitMs = 100;

    explicit BriefLockWait(const QSqlDatabase& db, int waitMs = kReadWaitMs);
    ~BriefLockWait();
    BriefLockWait(const BriefLockWait&) = delete;
    BriefLockWait& operator=(const BriefLockWait&) = delete;

private:
    QSqlDatabase m_db;
    int m_usual = 0;
};
