/*
 * Tests the statistics store against real SQLite files in a temporary folder made for each test.
 * It covers the file-existence check; creating and opening databases, with the refusals and
 * messages for foreign, unreadable or half-written files; usage upserts; ID ordering and top
 * lists; resetting counts; upgrading older schemas; and locating the database through a fake
 * dialog port. Helpers in the anonymous namespaces build files by hand, and stockSqlite reads them
 * back with the system's sqlite3 tool, so each file is checked without any collation the program
 * registers. init records the working folder, which several tests change and cleanup restores.
 */
#include "ground/modShared.h"
#include "store/CountsReset.h"
#include "store/DatabaseLocator.h"
#include "store/FileExists.h"
#include "store/LogProgressTable.h"
#include "store/Schema.h"
#include "store/SqliteHandle.h"
#include "store/StatsDb.h"
#include "store/UsageScan.h"
#include "store/UsageTable.h"
#include "store/WriteTransaction.h"
#include "support/AsOrdinaryUser.h"
#include "support/FakePort.h"
#include "support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

namespace {

// What the stock sqlite3 tool prints for the statements.
QByteArray stockSqlite(const QString& path, const char* sql) {
    // Runs the sqlite3 command-line tool with the path and the SQL as its two arguments, so the
    // tool must be on PATH.
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {path, QString::fromUtf8(sql)});
    // A 30-second timeout or a non-zero exit returns "sqlite3 failed: " plus the tool's error
    // output, so the comparison against the expected output fails and shows why.
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
        return "sqlite3 failed: " + tool.readAllStandardError();
    return tool.readAllStandardOutput();
}

}  // namespace

class TestStore : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fileExists_data();
    void fileExists();

    void createMakesPreparedDatabase();
    void createRefusesToOverwrite();
    void openRefusesForeignFiles_data();
    void openRefusesForeignFiles();
    void openSaysWhenTheFileCannotBeRead();
    void openSaysAWriteWasCutOff();

    void addUsageMatchesWithoutCaseAndKeepsFirstSpelling();
    void addUsageStoresQuotesAsData();
    void idsOrderWithoutCaseToTheLastByte();
    void topUsageOrdersByValueThenId();
    void topListsFromOneReadingEqualTheSqlOrder();
    void restartEmptiesUsageAndZeroesTraffic();

    void olderFilesAreBroughtUpToDate_data();
    void olderFilesAreBroughtUpToDate();
    void newerFileIsRefusedAndLeftAsItIs();

    void locator_data();
    void locator();

private:
    void touch(const QString& path, const QByteArray& bytes = "x");
    // An owned raw pointer, created in init and deleted in cleanup after each test.
    QTemporaryDir* m_dir = nullptr;
    QString m_startDir;
};

void TestStore::init() {
    m_startDir = QDir::currentPath();
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
}

void TestStore::cleanup() {
    // The working folder goes back first, because fileExists and locator move it into the
    // temporary folder that is deleted next.
    QDir::setCurrent(m_startDir);
    delete m_dir;
}

void TestStore::touch(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // Opening WriteOnly truncates any existing file, and the default "x" keeps the file non-empty.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void TestStore::fileExists_data() {
    QTest::addColumn<QString>(
        "setup");  // files and folders to make, separated by ";", folders end in "/"
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("exists");

    // Expected: only visible regular files count; folders and hidden entries do not, "*" and "?"
    // act as wildcards, letter case must match, and an empty path or one ending in "/" is never
    // found.
    QTest::newRow("empty path") << "a.mdb"
                                << "" << false;
    QTest::newRow("plain file") << "a.mdb"
                                << "a.mdb" << true;
    QTest::newRow("missing file") << "a.mdb"
                                  << "b.mdb" << false;
    QTest::newRow("folder") << "sub/"
                            << "sub" << false;
    QTest::newRow("hidden file") << ".secret.mdb"
                                 << ".secret.mdb" << false;
    QTest::newRow("pattern matches") << "x.mdb"
                                     << "*.mdb" << true;
    QTest::newRow("pattern, only a folder") << "y.mdb/"
                                            << "*.mdb" << false;
    QTest::newRow("pattern, only hidden") << ".z.mdb"
                                          << "*.mdb" << false;
    QTest::newRow("question mark") << "ab.log"
                                   << "a?.log" << true;
    QTest::newRow("letter case counts") << "Corvana.mdb"
                                        << "corvana.mdb" << false;
    QTest::newRow("trailing slash") << "sub/"
                                    << "sub/" << false;
}

void TestStore::fileExists() {
    QFETCH(QString, setup);
    QFETCH(QString, query);
    QFETCH(bool, exists);
    const QDir dir(m_dir->path());
    for (const QString& entry : setup.split(QLatin1Char(';'))) {
        if (entry.endsWith(QLatin1Char('/')))
            QVERIFY(dir.mkdir(entry.chopped(1)));
        else
            touch(dir.filePath(entry));
    }
    // The query is tried relative to the working folder and, unless empty, again as an absolute
    // path, and both must give the same answer.
    QDir::setCurrent(m_dir->path());
    QCOMPARE(FileExists(query), exists);
    if (!query.isEmpty())
        QCOMPARE(FileExists(dir.filePath(query)), exists);
}

void TestStore::createMakesPreparedDatabase() {
    const QString path = m_dir->filePath(QStringLiteral("Corvana.mdb"));
    TestDb::create(path);
    const auto rows = TestDb::traffic(path);
    // Twelve month rows then a Total row, thirteen in all, each with zero counts and no
    // last-update time, plus an empty usage table.
    QCOMPARE(rows.size(), size_t(13));
    QCOMPARE(rows.front().monthName, QStringLiteral("January"));
    QCOMPARE(rows[11].monthName, QStringLiteral("December"));
    QCOMPARE(rows.back().monthName, QStringLiteral("Total"));
    for (const TrafficRow& row : rows) {
        QCOMPARE(row.inCount, 0.0);
        QCOMPARE(row.outCount, 0.0);
        QVERIFY(!row.lastUpd.isValid());
    }
    QVERIFY(TestDb::usage(path).empty());
}

void TestStore::createRefusesToOverwrite() {
    const QString path = m_dir->filePath(QStringLiteral("Corvana.mdb"));
    touch(path, "precious");
    QString error;
    // An existing file of any content blocks creation; the error names the file, and its bytes
    // stay as they were.
    QVERIFY(!StatsDb::create(path, &error));
    QVERIFY(error.contains(QStringLiteral("Corvana.mdb")));
    QCOMPARE(TestDb::fileBytes(path), QByteArray("precious"));

    // A link of one's own that leads nowhere yet gets its target made; another user's, in a
    // folder where anyone may make files (the system will not follow it), makes nothing where
    // that user chose.
    const QString target = m_dir->filePath(QStringLiteral("elsewhere.mdb"));
    const QString own = m_dir->filePath(QStringLiteral("own.mdb"));
    QVERIFY(QFile::link(target, own));
    // Creating through a dangling link of one's own is allowed: it makes the file at the link's
    // target and leaves the link in place.
    QVERIFY2(StatsDb::create(own, &error), qPrintable(error));
    QVERIFY(QFileInfo(target).isFile() && QFileInfo(own).isSymLink());
    // The rest needs root to hand the link to another user; the checks above have already run.
    if (::geteuid() != 0)
        QSKIP("giving a link to another user needs root");
    const QString shared = m_dir->filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(shared));
    // Mode 01777 makes the folder world-writable with the sticky bit set.
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString planted = shared + QStringLiteral("/Corvana.mdb");
    const QString chosen = m_dir->filePath(QStringLiteral("chosen.mdb"));
    QVERIFY(QFile::link(chosen, planted));
    QCOMPARE(::lchown(QFile::encodeName(planted).constData(), 4242, 4242), 0);
    error.clear();
    // Creation must fail with "Permission denied", and nothing may appear at the link's target.
    QVERIFY(!StatsDb::create(planted, &error));
    QVERIFY2(error.contains(QStringLiteral("Permission denied")), qPrintable(error));
    QVERIFY(!QFileInfo::exists(chosen));
}

void TestStore::openRefusesForeignFiles_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("extraSql");
    QTest::newRow("text file") << QByteArray("Just some notes\r\nabout mail\r\n") << QString();
    QTest::newRow("empty file") << QByteArray() << QString();
    // The third row starts from a real SQLite file that holds only an unrelated table, so a valid
    // SQLite file without the expected tables is covered as well.
    QTest::newRow("sqlite without tables")
        << QByteArray() << QStringLiteral("CREATE TABLE Other (x)");
}

void TestStore::openRefusesForeignFiles() {
    QFETCH(QByteArray, content);
    QFETCH(QString, extraSql);
    const QString path = m_dir->filePath(QStringLiteral("Corvana.mdb"));
    if (extraSql.isEmpty()) {
        touch(path, content);
    } else {
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery(db).exec(extraSql);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    }
    const QByteArray before = TestDb::fileBytes(path);
    QString error;
    // Opening must fail with a message that names the file and says it is not a statistics
    // database, and it must not change a byte of it.
    QVERIFY(!StatsDb::open(path, &error));
    QVERIFY2(error.contains(QStringLiteral("Corvana.mdb")), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("not a Corvana statistics database")),
             qPrintable(error));
    QCOMPARE(TestDb::fileBytes(path), before);
}

// A file nobody may read is not known to be anything else: the message must not send the user
// looking for another database.
void TestStore::openSaysWhenTheFileCannotBeRead() {
    const QString path = m_dir->filePath(QStringLiteral("Corvana.mdb"));
    TestDb::create(path);
    // The file gets no permissions at all, while the folder stays enterable and readable by
    // others, so only the file itself is unreadable.
    QVERIFY(QFile::setPermissions(path, {}));
    QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner | QFileDevice::ExeOther |
                                                     QFileDevice::ReadOther));
    QString error;
    {
        AsOrdinaryUser user;
        // modesBind reports whether permission bits bind the current user; when they do not, the
        // test is skipped.
        if (!AsOrdinaryUser::modesBind())
            QSKIP("as root every file can be read");
        QVERIFY(!StatsDb::open(path, &error));
    }
    // Expected message: "Cannot read the statistics database", the quoted path, then the system's
    // reason.
    QVERIFY2(error.startsWith(QStringLiteral("Cannot read the statistics database \"")) &&
                 error.contains(QStringLiteral("Corvana.mdb\": Permission denied")),
             qPrintable(error));
}

// A writer killed in the middle of its write leaves its journal beside the file. A reader who
// may not write the file cannot play it back: told the file is no database, they might delete it.
void TestStore::openSaysAWriteWasCutOff() {
    const QString writing = m_dir->filePath(QStringLiteral("writing.mdb"));
    const QString path = m_dir->filePath(QStringLiteral("Corvana.mdb"));
    TestDb::create(writing);
    sqlite3* handle = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(writing).constData(), &handle), SQLITE_OK);
    // The recursive count inserts 3000 rows, which gives the update below enough pages to overflow
    // the small cache.
    QCOMPARE(sqlite3_exec(handle,
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                          "WHERE i < 3000) INSERT INTO Usage (ID) SELECT 'user' || i FROM n",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    // A small cache makes the write spill into the file before its commit, as a long run does.
    QCOMPARE(
        sqlite3_exec(handle, "PRAGMA cache_size = 2; BEGIN; UPDATE Usage SET TotalIn = TotalIn + 1",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    // The files as a kill at this moment would leave them.
    QVERIFY(QFile::copy(writing, path));
    // Copying while the transaction is still open captures a file and a journal that describe an
    // unfinished write; closing the handle afterwards rolls back only the source copy.
    QVERIFY(QFile::copy(writing + QStringLiteral("-journal"), path + QStringLiteral("-journal")));
    sqlite3_close(handle);
    const QByteArray before = TestDb::fileBytes(path);

    // The copy becomes read-only and the folder writable by its owner alone, so another user can
    // neither write the file nor remove the journal.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadOther));
    QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner | QFileDevice::ExeOther |
                                                     QFileDevice::ReadOther));
    QString error;
    {
        AsOrdinaryUser user;
        QVERIFY(!StatsDb::open(path, &error));
    }
    // Opening as another user must fail, say that the write was cut off, and leave the file's
    // bytes unchanged.
    QVERIFY2(error.contains(QStringLiteral("a write to it was cut off")), qPrintable(error));
    QCOMPARE(TestDb::fileBytes(path), before);

    // Its owner's next command plays the journal back: the file is as it was before the write.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // With write permission back, the owner's open plays the journal back and removes it: 3000
    // rows remain and the sum of TotalIn is 0 again, which undoes the uncommitted +1.
    auto db = StatsDb::open(path, &error);
    QVERIFY2(db, qPrintable(error));
    QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
    QSqlQuery q(db->database());
    QVERIFY(q.exec(QStringLiteral("SELECT count(*), sum(TotalIn) FROM Usage")) && q.next());
    QCOMPARE(q.value(0).toInt(), 3000);
    QCOMPARE(q.value(1).toInt(), 0);
}

void TestStore::addUsageMatchesWithoutCaseAndKeepsFirstSpelling() {
    const QString path = m_dir->filePath(QStringLiteral("Corvana.mdb"));
    TestDb::create(path);
    TestDb::addUser(path, QStringLiteral("Ann@Example.com"), 5, 1, 2, 0);
    {
        auto db = TestDb::open(path);
        QString error;
        // Order of calls: the transaction begins, the latest counters are cleared, the increments
        // are added, then the commit; the scope closes the database before the rows are read back.
        WriteTransaction transaction(*db);
        UsageTable usage(*db);
        QVERIFY(transaction.begin(&error));
        QVERIFY(usage.clearLatestCounters(&error));
        QVERIFY(usage.add(
            {{QStringLiteral("ann@example.COM"), 3, 0}, {QStringLiteral("bob@example.com"), 0, 4}},
            &error));
        QVERIFY2(transaction.commit(&error), qPrintable(error));
    }
    // Worked numbers: the existing row had 5 in, 1 out and 2 latest in. After clearing and adding
    // 3 in, the totals are 5 + 3 = 8 and 1, and the latest counts are 3 and 0. The stored spelling
    // is kept, and the new ID gets both a total and a latest out of 4.
    const auto rows = TestDb::usage(path);
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows[0].id, QStringLiteral("Ann@Example.com"));
    QCOMPARE(rows[0].totalIn, 8.0);
    QCOMPARE(rows[0].totalOut, 1.0);
    QCOMPARE(rows[0].lastIn, 3.0);
    QCOMPARE(rows[0].lastOut, 0.0);
    QCOMPARE(rows[1].id, QStringLiteral("bob@example.com"));
    QCOMPARE(rows[1].totalOut, 4.0);
    QCOMPARE(rows[1].lastOut, 4.0);
}

// The key's order: the folded bytes one by one, NULs among them, then the length; long IDs alike
// in their first eight bytes or more.
void TestStore::idsOrderWithoutCaseToTheLastByte() {
    const QString path = m_dir->filePath(QStringLiteral("Corvana.mdb"));
    TestDb::create(path);
    // Listed in the expected order. Folding to lower case puts "[" (0x5B) before "a" (0x61),
    // although "[" follows "A". "a" precedes "a\0" because bytes are compared before length.
    // "x\0AAAAAAbb" precedes "x\0AAAAAAc" at the ninth byte, although it is longer.
    const QList<QByteArray> ordered = {"",
                                       "[",
                                       "a",
                                       QByteArray("a\0", 2),
                                       QByteArray("a\0b", 3),
                                       QByteArray("A\0C", 3),
                                       "Ab",
                                       QByteArray("abcdefgh\0x", 10),
                                       QByteArray("abcdefgh\0y", 10),
                                       "abcdefghijklMN",
                                       "abcdefghijklmN.a",
                                       "ABCDEFGHIJKLmo",
                                       "abcdefghijklmo.x",
                                       "abcdefghijklmopqrstuvwxyZ",
                                       "b",
                                       QByteArray("x\0AAAAAAbb", 10),
                                       QByteArray("x\0AAAAAAc", 9),
                                       "Z",
                                       "zz",
                                       "\xc3\xa4"};
    std::vector<UsageIncrement> increments;
    for (qsizetype i = 0; i < ordered.size(); ++i)  // in a scrambled order
        increments.push_back({QString::fromUtf8(ordered[(i * 7) % ordered.size()]), 1, 0});
    TestDb::addUsage(path, increments);
    auto db = TestDb::open(path);
    QSqlQuery query(db->database());
    QVERIFY(query.exec(QStringLiteral("SELECT ID FROM Usage ORDER BY lower(ID)")));
    QList<QByteArray> stored;
    while (query.next())
        stored << query.value(0).toString().toUtf8();
    QCOMPARE(stored, ordered);
    // The connection is closed before the external tool opens the same file.
    db.reset();
    // Any SQLite program finds the file sound and tells the IDs apart as Corvana does.
    QCOMPARE(stockSqlite(path, "PRAGMA integrity_check; REINDEX; PRAGMA integrity_check;"),
             QByteArray("ok\nok\n"));
    // Exactly one updated row shows that the tool's equality keeps the ID with a NUL in it apart
    // from "A\0C".
    QCOMPARE(stockSqlite(path,
                         "UPDATE Usage SET TotalIn = 99 WHERE ID = 'a' || char(0) || 'b';"
                         "SELECT count(*) FROM Usage WHERE TotalIn = 99;"),
             QByteArray("1\n"));
}

void TestStore::addUsageStoresQuotesAsData() {
    const QString path = m_dir->filePath(QStringLiteral("Corvana.mdb"));
    TestDb::create(path);
    const QString tricky = QStringLiteral("o'brien@x.org'; DROP TABLE Usage; --");
    // The same quoted ID is added twice: it is bound as data, the two merge into one row counting
    // 2, and the table survives the SQL in the text.
    TestDb::addUsage(path, {{tricky, 1, 0}, {tricky, 1, 0}});
    const auto rows = TestDb::usage(path);
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].id, tricky);
    QCOMPARE(rows[0].totalIn, 2.0);
}

void TestStore::topUsageOrdersByValueThenId() {
    const QString path = m_dir->filePath(QStringLiteral("Corvana.mdb"));
    TestDb::create(path);
    TestDb::addUser(path, QStringLiteral("zed"), 5, 0, 0, 0);
    TestDb::addUser(path, QStringLiteral("Amy"), 5, 0, 0, 0);
    TestDb::addUser(path, QStringLiteral("bob"), 5, 0, 0, 0);
    TestDb::addUser(path, QStringLiteral("top"), 9, 0, 0, 0);
    TestDb::addUser(path, QStringLiteral("none"), 0, 7, 0, 0);
    auto db = TestDb::open(path);
    std::vector<TopRow> rows;
    QString error;
    // Three IDs tie at 5 and come after the 9 in case-insensitive ID order, so the limit of 3
    // drops the one that sorts last among them.
    QVERIFY(UsageTable(*db).top(UsageField::TotalIn, 3, &rows, &error));
    QCOMPARE(rows.size(), size_t(3));
    QCOMPARE(rows[0].id, QStringLiteral("top"));
    QCOMPARE(rows[1].id, QStringLiteral("Amy"));
    QCOMPARE(rows[2].id, QStringLiteral("bob"));
    QVERIFY(UsageTable(*db).top(UsageField::LastOut, 100, &rows, &error));
    // Every LastOut is 0 and zero values are never listed, so even a limit of 100 gives nothing.
    QVERIFY(rows.empty());
}

// The lists are made in one reading of the table, folding only the IDs that can still make a
// list; they must come out as SQL orders them, ties included, across a cut inside the ties, for
// counts the grid stored as reals, and for IDs that differ only in case or past a NUL.
void TestStore::topListsFromOneReadingEqualTheSqlOrder() {
    const QString path = m_dir->filePath(QStringLiteral("Corvana.mdb"));
    TestDb::create(path);
    auto db = TestDb::open(path);
    QSqlQuery q(db->database());
    QVERIFY(q.prepare(QStringLiteral(
        "INSERT INTO Usage (ID, TotalIn, TotalOut, LastIn, LastOut) VALUES (?, ?, ?, ?, ?)")));
    const QStringList ids = {
        "Zed@x", "amy@x", "AMz@x", "bob@x", QString::fromUtf8("\xc3\xa9l\xc3\xa8ve@x"),
        "a@x",   "A@y",   "a@y.b", "b",     QStringLiteral("a") + QChar(0) + QStringLiteral("z"),
        "mid@x", "[]@x",  "_u@x",  "~@x",   "top@x"};
    // Fifteen values for fifteen IDs, including reals, a zero and a negative that the "> 0" filter
    // drops.
    const QVariantList values = {5, 5, 2.5, 5, 3, 3, 0, -4, 5, 3, 2, 2.5, 5, 1, 9};
    for (qsizetype i = 0; i < ids.size(); ++i) {
        q.addBindValue(ids[i]);
        for (int f = 0; f < 4; ++f)  // each field its own arrangement of the same values
            q.addBindValue(values[(i + f * 4) % values.size()]);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    const std::vector<UsageField> fields = {UsageField::LastIn, UsageField::LastOut,
                                            UsageField::TotalIn, UsageField::TotalOut};
    // The limits cut inside the ties and past them; -1 goes straight into SQL's LIMIT, where
    // SQLite treats a negative limit as no limit.
    for (const int limit : {1, 2, 4, 6, -1}) {
        std::vector<std::vector<TopRow>> together;
        QString error;
        // One ScanUsage call fills one list for each entry of fields, in that order, so
        // together[f] can be checked against the per-field top() and the SQL.
        QVERIFY2(ScanUsage(*db, fields, limit, &together, {}, &error), qPrintable(error));
        for (size_t f = 0; f < fields.size(); ++f) {
            const QString name = StatsDb::fieldName(fields[f]);
            QVERIFY(q.exec(QStringLiteral("SELECT ID, %1 FROM Usage WHERE %1 > 0 "
                                          "ORDER BY %1 DESC, lower(ID) ASC LIMIT %2")
                               .arg(name)
                               .arg(limit)));
            std::vector<TopRow> alone;
            QVERIFY(UsageTable(*db).top(fields[f], limit, &alone, &error));
            size_t n = 0;
            for (; q.next(); ++n) {
                QVERIFY(n < alone.size());
                QCOMPARE(alone[n].id, q.value(0).toString());
                QCOMPARE(alone[n].value, q.value(1).toDouble());
                QCOMPARE(together[f][n].id, alone[n].id);
            }
            // Both lists must also end where the SQL result ends.
            QCOMPARE(alone.size(), n);
            QCOMPARE(together[f].size(), n);
        }
    }
}

void TestStore::restartEmptiesUsageAndZeroesTraffic() {
    const QString path = m_dir->filePath(QStringLiteral("Corvana.mdb"));
    TestDb::create(path);
    TestDb::setTraffic(path, 3, 10, 20, QStringLiteral("2025-03-01 10:00:00"));
    TestDb::addUser(path, QStringLiteral("a"), 1, 1, 1, 1);
    const QDateTime now(QDate(2026, 12, 13), QTime(9, 30, 0));
    {
        auto db = TestDb::open(path);
        QString error;
        LogProgressRow row;
        // A log-progress row is written first so that the reset can be shown to clear it.
        row.headHash = row.tailHash = "00";
        row.offset = 10;
        row.month = 3;
        QVERIFY(LogProgressTable(*db).write(&row, &error));
        // ResetAllCounts takes the time to stamp: every traffic row must end with zero counts and
        // that time as its last update, and usage must be empty.
        QVERIFY(ResetAllCounts(*db, now, &error));
        // How far the logs were counted goes with the counts, so they can be counted again.
        std::vector<LogProgressRow> left;
        QVERIFY(LogProgressTable(*db).read(&left, &error));
        QVERIFY(left.empty());
    }
    QVERIFY(TestDb::usage(path).empty());
    for (const TrafficRow& row : TestDb::traffic(path)) {
        QCOMPARE(row.inCount, 0.0);
        QCOMPARE(row.outCount, 0.0);
        QCOMPARE(row.lastUpd, now);
    }
}

void TestStore::locator_data() {
    QTest::addColumn<bool>("inCurrent");
    QTest::addColumn<bool>("inProgramDir");
    QTest::addColumn<QString>("picked");  // "" cancel, else a file name in the "other" folder
    QTest::addColumn<int>("dialogs");
    QTest::addColumn<QString>("expected");  // "" none, "current", "program", "picked"

    // Expected: a database in the working folder is used without a dialog. Otherwise exactly one
    // open dialog is shown, even when the program folder has a database; a picked file wins, a
    // cancel falls back to the program folder's file, and a picked file that is missing gives
    // nothing.
    QTest::newRow("in current folder") << true << false << "" << 0 << "current";
    QTest::newRow("only in program folder") << false << true << "" << 1 << "program";
    QTest::newRow("nowhere, cancelled") << false << false << "" << 1 << "";
    QTest::newRow("nowhere, picked elsewhere") << false << false << "stats.mdb" << 1 << "picked";
    QTest::newRow("in program folder, picked elsewhere")
        << false << true << "stats.mdb" << 1 << "picked";
    QTest::newRow("picked a missing file") << false << false << "gone.mdb" << 1 << "";
}

void TestStore::locator() {
    QFETCH(bool, inCurrent);
    QFETCH(bool, inProgramDir);
    QFETCH(QString, picked);
    QFETCH(int, dialogs);
    QFETCH(QString, expected);

    const QDir root(m_dir->path());
    for (const char* sub : {"current", "program", "other"})
        QVERIFY(root.mkdir(QString::fromLatin1(sub)));
    const QString current = root.filePath(QStringLiteral("current"));
    const QString program = root.filePath(QStringLiteral("program"));
    const QString other = root.filePath(QStringLiteral("other"));
    if (inCurrent)
        touch(current + QStringLiteral("/Corvana.mdb"));
    if (inProgramDir)
        touch(program + QStringLiteral("/Corvana.mdb"));
    // The "other" folder always holds stats.mdb, so only "gone.mdb" names a missing file.
    touch(other + QStringLiteral("/stats.mdb"));

    FakePort port;
    if (!picked.isEmpty())
        port.openAnswers.push_back(other + QLatin1Char('/') + picked);
    QDir::setCurrent(current);
    const std::optional<QString> found = LocateStatsDb(port, program);

    QCOMPARE(int(port.openRequests.size()), dialogs);
    QVERIFY(port.messages.empty());
    if (dialogs > 0) {
        QCOMPARE(port.openRequests[0].title, QString());
        QCOMPARE(port.openRequests[0].filter,
                 QStringLiteral("Database Files (*.mdb)|*.mdb|All Files (*.*)|*.*"));
        // Once the dialog has been shown, the working folder is the program folder, whatever the
        // outcome.
        QCOMPARE(QDir::current().canonicalPath(), QDir(program).canonicalPath());
    } else {
        QCOMPARE(QDir::current().canonicalPath(), QDir(current).canonicalPath());
    }
    if (expected.isEmpty()) {
        QVERIFY(!found);
    } else if (expected == QLatin1String("picked")) {
        QCOMPARE(*found, QFileInfo(other + QStringLiteral("/stats.mdb")).absoluteFilePath());
    } else {
        // A database found in place is returned by its relative name, and the isFile check holds
        // only because the working folder is where it was found.
        QCOMPARE(*found, QStringLiteral("Corvana.mdb"));
        QVERIFY(QFileInfo(*found).isFile());
    }
}

namespace {

// The collation callback lower-cases both byte strings and compares them as QByteArray does, byte
// by byte and then by length, returning -1, 1 or 0; the user-data pointer is ignored.
int foldedBytesThenLength(void*, int lengthA, const void* a, int lengthB, const void* b) {
    const QByteArray left = QByteArray(static_cast<const char*>(a), lengthA).toLower();
    const QByteArray right = QByteArray(static_cast<const char*>(b), lengthB).toLower();
    return left < right ? -1 : right < left ? 1 : 0;
}

// A file as the programs before schema versions made it: the two tables, the thirteen rows,
// user_version 0, and LogProgress only where a run had made it.
void makeUnversionedFile(const QString& path, bool withLogProgress, bool withView) {
    const QString connection = QStringLiteral("unversioned");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral(
            "CREATE TABLE Traffic (RowNo INTEGER PRIMARY KEY, MonthName TEXT NOT NULL, InCount "
            "INTEGER NOT NULL DEFAULT 0, OutCount INTEGER NOT NULL DEFAULT 0, LastUpd TEXT)")));
        QVERIFY(q.exec(QStringLiteral(
            "CREATE TABLE Usage (ID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE, TotalIn INTEGER "
            "NOT NULL DEFAULT 0, TotalOut INTEGER NOT NULL DEFAULT 0, LastIn INTEGER NOT NULL "
            "DEFAULT 0, LastOut INTEGER NOT NULL DEFAULT 0)")));
        const QStringList names = {"January",  "February", "March",  "April",     "May",
                                   "June",     "July",     "August", "September", "October",
                                   "November", "December", "Total"};
        // Row r holds InCount r × 10 and OutCount r, so November, row 11, has 110 in, which the
        // upgrade test checks at index 10.
        for (int row = 1; row <= 13; ++row)
            QVERIFY(q.exec(QStringLiteral("INSERT INTO Traffic VALUES (%1, '%2', %3, %4, NULL)")
                               .arg(row)
                               .arg(names[row - 1])
                               .arg(row * 10)
                               .arg(row)));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO Usage VALUES ('Ann@x', 7, 3, 1, 0)")));
        // Earlier programs kept IDs that differ after a NUL apart by a NOCASE of their own.
        QVERIFY(sqlite3_create_collation_v2(SqliteHandle(db), "NOCASE", SQLITE_UTF8, nullptr,
                                            &foldedBytesThenLength, nullptr) == SQLITE_OK);
        QVERIFY(
            q.exec(QStringLiteral("INSERT INTO Usage VALUES ('a' || char(0) || 'b', 1, 0, 0, 0), "
                                  "('A' || char(0) || 'c', 2, 0, 0, 0)")));
        // A view over Usage checks that the upgrade leaves objects built on that table working.
        if (withView)
            QVERIFY(q.exec(QStringLiteral("CREATE VIEW TopIn AS SELECT ID, TotalIn FROM Usage")));
        if (withLogProgress) {
            QVERIFY(q.exec(QStringLiteral(
                "CREATE TABLE LogProgress (LogNo INTEGER PRIMARY KEY, HeadHash TEXT NOT NULL, "
                "HeadLength INTEGER NOT NULL, Offset INTEGER NOT NULL, TailHash TEXT NOT NULL, "
                "Month INTEGER NOT NULL, Name TEXT, LastRun TEXT)")));
            QVERIFY(q.exec(QStringLiteral(
                "INSERT INTO LogProgress VALUES (1, 'ab', 2, 500, 'cd', 11, 'mail.log', NULL)")));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

int userVersion(StatsDb& db) {
    QSqlQuery q(db.database());
    return q.exec(QStringLiteral("PRAGMA user_version")) && q.next() ? q.value(0).toInt() : -1;
}

}  // namespace

void TestStore::olderFilesAreBroughtUpToDate_data() {
    QTest::addColumn<bool>("withLogProgress");
    QTest::addColumn<bool>("withView");
    QTest::newRow("before any run") << false << false;
    QTest::newRow("after runs that kept log progress") << true << false;
    QTest::newRow("with a view of the user's own over Usage") << true << true;
}

void TestStore::olderFilesAreBroughtUpToDate() {
    QFETCH(bool, withLogProgress);
    QFETCH(bool, withView);
    const QString path = m_dir->filePath(QStringLiteral("Corvana.mdb"));
    makeUnversionedFile(path, withLogProgress, withView);
    {
        auto db = TestDb::open(path);
        // TestDb::open upgrades the file to Schema::kVersion and keeps any log-progress row with
        // its offset of 500.
        QCOMPARE(userVersion(*db), Schema::kVersion);
        std::vector<LogProgressRow> rows;
        QString error;
        QVERIFY2(LogProgressTable(*db).read(&rows, &error), qPrintable(error));
        QCOMPARE(rows.size(), size_t(withLogProgress ? 1 : 0));
        if (withLogProgress)
            QCOMPARE(rows[0].offset, qint64(500));
    }
    // The counts are the old file's.
    const auto traffic = TestDb::traffic(path);
    QCOMPARE(traffic.size(), size_t(13));
    QCOMPARE(traffic[10].inCount, 110.0);
    const auto usage = TestDb::usage(path);
    QCOMPARE(usage.size(), size_t(3));
    QCOMPARE(usage[2].id, QStringLiteral("Ann@x"));
    QCOMPARE(usage[2].totalIn, 7.0);
    // After the upgrade, the stock tool still finds the file sound and reaches the ID with a NUL
    // by its folded form, returning its TotalIn of 2.
    QCOMPARE(stockSqlite(path,
                         "PRAGMA integrity_check; SELECT TotalIn FROM Usage "
                         "WHERE lower(ID) = 'a' || char(0) || 'c';"),
             QByteArray("ok\n2\n"));
    if (withView)
        QCOMPARE(stockSqlite(path, "SELECT TotalIn FROM TopIn WHERE ID = 'Ann@x';"),
                 QByteArray("7\n"));
    // Once only: opening it again changes nothing.
    const QByteArray upgraded = TestDb::fileBytes(path);
    // The temporary handle closes at once; this second open must find the version current and
    // write nothing.
    TestDb::open(path);
    QCOMPARE(TestDb::fileBytes(path), upgraded);
}

void TestStore::newerFileIsRefusedAndLeftAsItIs() {
    const QString path = m_dir->filePath(QStringLiteral("Corvana.mdb"));
    TestDb::create(path);
    {
        auto db = TestDb::open(path);
        QSqlQuery q(db->database());
        // Sets a version one above Schema::kVersion; the scope closes this connection before the
        // file's bytes are read.
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version = %1").arg(Schema::kVersion + 1)));
    }
    const QByteArray before = TestDb::fileBytes(path);
    QString error;
    // Opening refuses the file with a message that names a newer program version, and it changes
    // no byte.
    QVERIFY(!StatsDb::open(path, &error));
    QVERIFY2(error.contains(QStringLiteral("newer version of Corvana")), qPrintable(error));
    QCOMPARE(TestDb::fileBytes(path), before);
}

QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
