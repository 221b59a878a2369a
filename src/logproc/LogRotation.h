#pragma once

#include "store/LogProgressTable.h"

#include <QString>
#include <QStringList>

#include <vector>

// A nightly run names one log, and the log's rotations are found beside it: what was written
// between the last run and a rotation is in a rotated log the run was never given.
struct FollowedLogs {
    QStringList paths;  // the logs to read, oldest first, the named one last
    // When the log counted last has been rotated away: how far back the counts have a gap.
    QString gap;
};

// The rotated logs of path in its folder, newest first, under the names logrotate gives them:
// NAME.1, NAME.2.gz ... and NAME-YYYYMMDD (dateext), each plain or compressed as Corvana reads.
QStringList RotatedLogs(const QString& path);

// For an incremental run over the one log path. When its counted part is no longer at its start,
// the rotation that holds the part counted last is looked for by the beginning recorded in seen,
// and it and every later rotation come before path. When none holds it but path was counted
// before, every rotation there is read and gap says what is missing.
FollowedLogs FollowRotation(const QString& path, const std::vector<LogProgressRow>& seen);
