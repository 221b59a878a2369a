#pragma once

#include <QString>

// Makes a statistics database at path whose table Usage holds users rows, with counts spread
// over the rows; false, with the reason in *error and no file left, when it cannot.
bool MakeUsersDb(const QString& path, qint64 users, QString* error);
