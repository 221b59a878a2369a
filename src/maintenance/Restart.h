#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

class UiPort;

inline const QString kRestartTitle = QStringLiteral("Restart Corvana");
QString RestartQuestion();

// Edit > Restart: after a Yes, every user row goes and every Traffic row is zeroed and stamped
// with the moment of the Yes, in one transaction. A database that cannot be opened gives a
// message; nothing changes.
void Restart(UiPort& port, const QString& dbPath, const std::function<QDateTime()>& clock);
