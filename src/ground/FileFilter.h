#pragma once

#include <QString>

// Turns a "Description|pattern|..." filter into the ";;"-separated form of Qt's file dialogs.
// "*.*" means every file, so it becomes "*" (on Linux "*.*" would skip names without a dot).
QString QtFileFilter(const QString& pairs);
