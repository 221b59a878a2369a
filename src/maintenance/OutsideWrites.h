#pragma once

#include <QSqlDatabase>

#include <optional>

// Notices writes that other connections commit to the file (a count from the command line,
// Restart from the main window), so that a grid can show what the file now holds. The
// connection's own commits do not count.
class OutsideWrites {
public:
    // Takes the first look: what was committed before it is no news.
    explicit OutsideWrites(const QSqlDatabase& db);

    // True once after each look that finds another connection's commit since the look before
    // (or when no look has succeeded before); false while the file cannot be read without
    // waiting, to be looked at again later.
    bool seen();

private:
    std::optional<qint64> version() const;

    QSqlDatabase m_db;
    std::optional<qint64> m_version;
};
