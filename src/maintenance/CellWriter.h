#pragma once

#include "maintenance/TableColumns.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>

// Stores one edited grid cell in a transaction of its own and reads its row back.
class CellWriter {
    Q_DECLARE_TR_FUNCTIONS(CellWriter)

public:
    enum class Outcome { Stored, RowGone, Locked, Failed };

    CellWriter(const TableColumns& columns, const QSqlDatabase& db);

    // Writes value into column of the row the grid shows as shown, and on success sets *after
    // to the row as stored. The row must still be the one the grid names: after a Restart and
    // a run beside the grid, its rowid may hold another user (RowGone). While another program
    // writes the file (a count can take minutes), the edit is refused at once (Locked) instead
    // of waiting for the end of that write. *error says why in words that complete "The change
    // could not be stored in the statistics database "...": ".
    Outcome store(const TableRow& shown, int column, const QVariant& value, TableRow* after,
                  QString* error);

    // Why an edit is refused while another program writes the file.
    static QString busyReason();
    // Whether the error is another program's lock, which the connection waited for in vain.
    static bool isBusy(const QSqlError& error);

private:
    Outcome begin(QString* error);
    Outcome update(const TableRow& shown, int column, const QVariant& value, QString* error);
    bool readBack(qint64 rowid, TableRow* row, QString* error);

    const TableColumns& m_columns;
    QSqlDatabase m_db;
};
