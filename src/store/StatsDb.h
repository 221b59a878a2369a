#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

struct sqlite3;

// One row of table Traffic: rows 1..12 are January..December, row 13 holds the totals.
struct TrafficRow {
    int rowNo = 0;
    QString monthName;
    double inCount = 0;
    double outCount = 0;
    QDateTime lastUpd;  // invalid when the stored value is NULL
};

// Counts gathered for one address; added to both its latest-run and its all-time counters.
struct UsageIncrement {
    QString id;
    qint64 in = 0;
    qint64 out = 0;
};

struct UsageRow {
    QString id;
    double totalIn = 0;
    double totalOut = 0;
    double lastIn = 0;
    double lastOut = 0;
};

enum class UsageField { LastIn, LastOut, TotalIn, TotalOut };

struct TopRow {
    QString id;
    double value = 0;
};

// How a command waits while the statistics database is locked by another program: for at most
// longestMs, either inside the engine, or in short steps with a call between them (where a
// window repaints). Made from a callable, it waits in steps; it is then true, and calling it
// calls the step.
class LockWait {
public:
    static constexpr int kLongestMs = 5000;

    LockWait() = default;
    explicit LockWait(int longestMs) : m_longestMs(longestMs) {}
    template <class Step, class = std::enable_if_t<std::is_invocable_v<Step&>>>
    LockWait(Step step, int longestMs = kLongestMs)
        : m_step(std::move(step)), m_longestMs(longestMs) {}

    explicit operator bool() const { return bool(m_step); }
    void operator()() const { m_step(); }
    int longestMs() const { return m_longestMs; }

private:
    std::function<void()> m_step;
    int m_longestMs = kLongestMs;
};

// The statistics database: an SQLite file with the tables Traffic and Usage, and the further
// tables of its schema version (see Schema). Each table is read and written through its own
// store class (TrafficTable, UsageTable, LogProgressTable), every write inside a
// WriteTransaction. Each instance has its own named connection, removed again when the instance
// goes away.
class StatsDb {
public:
    static constexpr int kTrafficRows = 13;

    using BusyWait = LockWait;

    // Opens an existing statistics database; never creates or repairs a file. A lock held by
    // another program is waited for as wait says (by default 5 s, in the engine).
    static std::unique_ptr<StatsDb> open(const QString& path, QString* error, BusyWait wait = {});
    // Makes a prepared, empty database; refuses when the file exists.
    static bool create(const QString& path, QString* error);

    ~StatsDb();
    StatsDb(const StatsDb&) = delete;
    StatsDb& operator=(const StatsDb&) = delete;

    QString path() const { return m_path; }
    QString connectionName() const { return m_connection; }
    QSqlDatabase database() const;
    // The SQLite connection under database(), for the raw writes of the store's tables and for
    // work on another thread (see UsageWriter).
    sqlite3* handle() const { return m_handle; }

    // Whether the file and its folder let a write through (a write keeps a journal file beside
    // the database); false with a plain-worded reason when they do not.
    bool checkWritable(QString* error) const;
    // The page cache of this connection, for a write of many rows.
    bool setCacheSize(int mebibytes, QString* error);

    // How a command waits for another program's lock: the caller's wait, called between short
    // steps, for up to lockWaitMs(); without a wait the engine waits by itself.
    const BusyWait& busyWait() const { return m_busyWait; }
    qint64 lockWaitMs() const { return m_busyWait.longestMs(); }
    // The message for an SQLite result code of a statement on this file: a lock or a read-only
    // file is named as such, anything else in the engine's words.
    QString failureText(int resultCode, const QString& engineText) const;

    // The file's full path as messages name it, so the current folder's database can be told
    // from the program's.
    static QString shownPath(const QString& path);
    // Why a statement failed, in words: a lock or a read-only file is named as such.
    static QString reasonOf(const QSqlError& error);

    // "what "path": reason", the form of every message about this database.
    QString describe(const QString& what, const QString& reason) const;

    static QString formatTimestamp(const QDateTime& when);
    static QDateTime parseTimestamp(const QString& text);
    static QString fieldName(UsageField field);

private:
    StatsDb(QString path, QString connection);
    static QString newConnectionName();
    bool exec(const QString& sql, QString* error);
    bool bringUpToDate(QString* error);

    QString m_path;
    QString m_connection;
    BusyWait m_busyWait;
    sqlite3* m_handle = nullptr;
};
