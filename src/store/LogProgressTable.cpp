#include "store/LogProgressTable.h"

#include "store/StatsDb.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>

namespace {

const char kTimestamp[] = "yyyy-MM-dd HH:mm:ss";

constexpr qint64 kMaxHead = 4096;
// Far beyond any log, and within what every number type on the way holds exactly.
constexpr qint64 kMaxOffset = qint64(1) << 53;

const QStringList kColumns = {QStringLiteral("LogNo"),      QStringLiteral("HeadHash"),
                              QStringLiteral("HeadLength"), QStringLiteral("Offset"),
                              QStringLiteral("TailHash"),   QStringLiteral("Month"),
                              QStringLiteral("Name"),       QStringLiteral("LastRun")};

const char kCreate[] =
    "CREATE TABLE LogProgress (LogNo INTEGER PRIMARY KEY, HeadHash TEXT NOT NULL, "
    "HeadLength INTEGER NOT NULL, Offset INTEGER NOT NULL, TailHash TEXT NOT NULL, "
    "Month INTEGER NOT NULL, Name TEXT, LastRun TEXT)";

bool isSha256Hex(const QByteArray& text) {
    if (text.size() != 64)
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A whole number, or nothing: a text or a fraction in a number's place is no offset at all.
qint64 wholeNumber(const QVariant& value, const char* column, LogProgressRow* row) {
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    const int type = value.metaType().id();
    if (!ok || value.isNull() || type == QMetaType::Double || type == QMetaType::QString) {
        if (row->unreadable.isEmpty())
            row->unreadable = QStringLiteral("%1 %2").arg(QLatin1String(column), value.toString());
        return 0;
    }
    return number;
}

bool failed(const QSqlQuery& q, QString* error) {
    *error = QObject::tr("Cannot keep how far the logs were counted: %1").arg(q.lastError().text());
    return false;
}

}  // namespace

QString LogProgressFault(const LogProgressRow& row) {
    if (!row.unreadable.isEmpty())
        return row.unreadable;
    if (row.offset < 1 || row.offset > kMaxOffset)
        return QStringLiteral("Offset %1").arg(row.offset);
    if (row.headLength < 1 || row.headLength > std::min(kMaxHead, row.offset))
        return QStringLiteral("HeadLength %1").arg(row.headLength);
    if (row.month < 1 || row.month > 12)
        return QStringLiteral("Month %1").arg(row.month);
    if (!isSha256Hex(row.headHash))
        return QStringLiteral("HeadHash");
    if (!isSha256Hex(row.tailHash))
        return QStringLiteral("TailHash");
    return QString();
}

QString LogProgressTable::objectType() const {
    QSqlQuery q(m_db.database());
    if (!q.exec(QStringLiteral("SELECT type FROM sqlite_master WHERE name = 'LogProgress' "
                               "COLLATE NOCASE")) ||
        !q.next())
        return QString();
    return q.value(0).toString();
}

QString LogProgressTable::wrongShape() const {
    const QString type = objectType();
    if (type.isEmpty())
        return QString();
    if (type != QLatin1String("table"))
        return QObject::tr("a %1 stands in its place").arg(type);
    QStringList columns;
    QSqlQuery info(m_db.database());
    if (info.exec(QStringLiteral("PRAGMA table_info(LogProgress)"))) {
        while (info.next())
            columns << info.value(1).toString();
    }
    for (const QString& column : kColumns) {
        if (!columns.contains(column))
            return QObject::tr("it has no column %1").arg(column);
    }
    return QString();
}

bool LogProgressTable::read(std::vector<LogProgressRow>* rows, QString* error) const {
    const QSqlDatabase db = m_db.database();
    rows->clear();
    const QString shape = wrongShape();
    if (!shape.isEmpty()) {
        *error = QObject::tr(
                     "The table LogProgress, which keeps how far the logs were counted, is not "
                     "as Corvana makes it (%1); nothing was counted. Restart makes it anew, and "
                     "the logs are then counted again from their start.")
                     .arg(shape);
        return false;
    }
    if (!db.tables().contains(QStringLiteral("LogProgress")))
        return true;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT LogNo, HeadHash, HeadLength, Offset, TailHash, Month, "
                               "Name, LastRun FROM LogProgress ORDER BY LogNo")))
        return failed(q, error);
    while (q.next()) {
        LogProgressRow row;
        row.logNo = q.value(0).toLongLong();
        row.headHash = q.value(1).toString().toLatin1();
        row.headLength = wholeNumber(q.value(2), "HeadLength", &row);
        row.offset = wholeNumber(q.value(3), "Offset", &row);
        row.tailHash = q.value(4).toString().toLatin1();
        const qint64 month = wholeNumber(q.value(5), "Month", &row);
        row.month = month >= 1 && month <= 12 ? static_cast<int>(month) : 0;
        if (month != row.month && row.unreadable.isEmpty())
            row.unreadable = QStringLiteral("Month %1").arg(month);
        row.name = q.value(6).toString();
        row.lastRun = QDateTime::fromString(q.value(7).toString(), QLatin1String(kTimestamp));
        rows->push_back(row);
    }
    return true;
}

bool LogProgressTable::write(LogProgressRow* row, QString* error) {
    QSqlQuery q(m_db.database());
    q.prepare(row->logNo == 0
                  ? QStringLiteral("INSERT INTO LogProgress (HeadHash, HeadLength, Offset, "
                                   "TailHash, Month, Name, LastRun) VALUES (?, ?, ?, ?, ?, ?, ?)")
                  : QStringLiteral("UPDATE LogProgress SET HeadHash = ?, HeadLength = ?, "
                                   "Offset = ?, TailHash = ?, Month = ?, Name = ?, LastRun = ? "
                                   "WHERE LogNo = ?"));
    q.addBindValue(QString::fromLatin1(row->headHash));
    q.addBindValue(row->headLength);
    q.addBindValue(row->offset);
    q.addBindValue(QString::fromLatin1(row->tailHash));
    q.addBindValue(row->month);
    q.addBindValue(row->name);
    q.addBindValue(row->lastRun.toString(QLatin1String(kTimestamp)));
    if (row->logNo != 0)
        q.addBindValue(row->logNo);
    if (!q.exec())
        return failed(q, error);
    if (row->logNo == 0)
        row->logNo = q.lastInsertId().toLongLong();
    return true;
}

bool LogProgressTable::removeAll(QString* error) {
    const QString shape = wrongShape();
    if (!shape.isEmpty()) {
        // What stands in the table's place is made anew as the table: the run that refused it
        // said this is how it is mended.
        const QString type = objectType();
        const QStringList kinds = {QStringLiteral("table"), QStringLiteral("view"),
                                   QStringLiteral("index"), QStringLiteral("trigger")};
        if (!kinds.contains(type)) {
            *error = QObject::tr("Cannot make the table LogProgress anew: %1.").arg(shape);
            return false;
        }
        QSqlQuery drop(m_db.database());
        if (!drop.exec(QStringLiteral("DROP %1 LogProgress").arg(type.toUpper())))
            return failed(drop, error);
        QSqlQuery create(m_db.database());
        return create.exec(QLatin1String(kCreate)) || failed(create, error);
    }
    QSqlQuery q(m_db.database());
    if (!m_db.database().tables().contains(QStringLiteral("LogProgress")) ||
        q.exec(QStringLiteral("DELETE FROM LogProgress")))
        return true;
    return failed(q, error);
}
