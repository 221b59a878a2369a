#pragma once

#include <QDateTime>
#include <QString>

class UiPort;

inline const QString kRestartTitle = QStringLiteral("Restart Corvana");
QString RestartQuestion();

// Edit > Restart: after a Yes, every user row goes and every Traffic row is zeroed and stamped
// with now, in one transaction. A database that cannot be opened gives a message; nothing changes.
void Restart(UiPort& port, const QString& dbPath, const QDateTime& now);
