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
// window repaints). Made from a callable, it waits in steps.
class LockWait {
public:
    static constexpr int kLongestMs = 5000;

    LockWait() = default;
    explicit LockWait(int longestMs) : m_longestMs(longestMs) {}
    template <class Step, class = std::enable_if_t<std::is_invocable_v<Step&>>>
    LockWait(Step step, int longestMs = kLongestMs)
        : m_step(std::move(step)), m_longestMs(longestMs) {}

    bool inSteps() const { return bool(m_step); }
    void step() const { m_step(); }
    int longestMs() const { return m_longestMs; }

private:
    std::function<void()> m_step;
    int m_longestMs = kLongestMs;
};

// The statistics database: an SQLite file with the tables Traffic and Usage.
// Each instance has its own named connection, removed again when the instance goes away.
class StatsDb {
public:
    static constexpr int kTrafficRows = 13;

    // How long a command waits for another program's lock before it says so.
    static constexpr int kLockWaitMs = LockWait::kLongestMs;
    using BusyWait = LockWait;

    // Opens an existing statistics database; never creates or repairs a file. A lock held by
    // another program is waited for as wait says.
    static std::unique_ptr<StatsDb> open(const QString& path, QString* error, BusyWait wait = {});
    // Makes a prepared, empty database; refuses when the file exists.
    static bool create(const QString& path, QString* error);

    ~StatsDb();
    StatsDb(const StatsDb&) = delete;
    StatsDb& operator=(const StatsDb&) = delete;

    QString path() const { return m_path; }
    QString connectionName() const { return m_connection; }
    QSqlDatabase database() const;
    // The SQLite connection under database(), for work on another thread (see UsageWriter).
    sqlite3* handle() const { return m_handle; }

    // A write transaction that keeps other writers out until commit or rollback.
    bool beginWrite(QString* error);
    // Whether the file and its folder let a write through (a write keeps a journal file beside
    // the database); false with a plain-worded reason when they do not.
    bool checkWritable(QString* error) const;
    bool commit(QString* error);
    void rollback();

    bool readTraffic(std::vector<TrafficRow>* rows, QString* error);
    bool writeTrafficRow(const TrafficRow& row, QString* error);
    bool clearLatestCounters(QString* error);
    // The page cache of this connection, for a write of many rows.
    bool setCacheSize(int mebibytes, QString* error);
    // Adds each increment to the row with that ID (matched without regard to letter case),
    // adding the row when there is none.
    // *added (when given) learns how many of the addresses were new to the table.
    bool addUsage(const std::vector<UsageIncrement>& increments, QString* error,
                  qint64* added = nullptr);
    bool readUsage(std::vector<UsageRow>* rows, QString* error);
    // The rows whose field is above zero, highest first, ties by ID; at most limit rows.
    bool topUsage(UsageField field, int limit, std::vector<TopRow>* rows, QString* error);
    // Deletes every user row and zeroes every Traffic row, stamped with now, in one transaction.
    bool restart(const QDateTime& now, QString* error);

    // The file's full path as messages name it, so the current folder's database can be told
    // from the program's.
    static QString shownPath(const QString& path);
    // Why a statement failed, in words: a lock or a read-only file is named as such.
    static QString reasonOf(const QSqlError& error);

    // The first user row with a count above limit, if any (its ID in *id).
    bool usageAbove(double limit, QString* id, QString* error);
    // "what "path": reason", the form of every message about this database.
    QString describe(const QString& what, const QString& reason) const;

    static QString formatTimestamp(const QDateTime& when);
    static QString fieldName(UsageField field);

private:
    StatsDb(QString path, QString connection);
    static QString newConnectionName();
    static QDateTime parseTimestamp(const QString& text);
    bool exec(const QString& sql, QString* error);

    QString m_path;
    QString m_connection;
    BusyWait m_busyWait;
    sqlite3* m_handle = nullptr;
};
