#include "ground/modShared.h"
#include "store/DatabaseLocator.h"
#include "store/FileExists.h"
#include "store/StatsDb.h"
#include "support/AsOrdinaryUser.h"
#include "support/FakePort.h"
#include "support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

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

    void addUsageMatchesWithoutCaseAndKeepsFirstSpelling();
    void addUsageStoresQuotesAsData();
    void idsOrderWithoutCaseToTheLastByte();
    void topUsageOrdersByValueThenId();
    void restartEmptiesUsageAndZeroesTraffic();

    void locator_data();
    void locator();

private:
    void touch(const QString& path, const QByteArray& bytes = "x");
    QTemporaryDir* m_dir = nullptr;
    QString m_startDir;
};

void TestStore::init() {
    m_startDir = QDir::currentPath();
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
}

void TestStore::cleanup() {
    QDir::setCurrent(m_startDir);
    delete m_dir;
}

void TestStore::touch(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void TestStore::fileExists_data() {
    QTest::addColumn<QString>(
        "setup");  // files and folders to make, separated by ";", folders end in "/"
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("exists");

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
    QDir::setCurrent(m_dir->path());
    QCOMPARE(FileExists(query), exists);
    if (!query.isEmpty())
        QCOMPARE(FileExists(dir.filePath(query)), exists);
}

void TestStore::createMakesPreparedDatabase() {
    const QString path = m_dir->filePath(QStringLiteral("Corvana.mdb"));
    TestDb::create(path);
    const auto rows = TestDb::traffic(path);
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
    QVERIFY(!StatsDb::create(path, &error));
    QVERIFY(error.contains(QStringLiteral("Corvana.mdb")));
    QCOMPARE(TestDb::fileBytes(path), QByteArray("precious"));
}

void TestStore::openRefusesForeignFiles_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("extraSql");
    QTest::newRow("text file") << QByteArray("Just some notes\r\nabout mail\r\n") << QString();
    QTest::newRow("empty file") << QByteArray() << QString();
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
    QVERIFY(QFile::setPermissions(path, {}));
    QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner | QFileDevice::ExeOther |
                                                     QFileDevice::ReadOther));
    QString error;
    {
        AsOrdinaryUser user;
        if (!AsOrdinaryUser::modesBind())
            QSKIP("as root every file can be read");
        QVERIFY(!StatsDb::open(path, &error));
    }
    QVERIFY2(error.startsWith(QStringLiteral("Cannot read the statistics database \"")) &&
                 error.contains(QStringLiteral("Corvana.mdb\": Permission denied")),
             qPrintable(error));
}

void TestStore::addUsageMatchesWithoutCaseAndKeepsFirstSpelling() {
    const QString path = m_dir->filePath(QStringLiteral("Corvana.mdb"));
    TestDb::create(path);
    TestDb::addUser(path, QStringLiteral("Ann@Example.com"), 5, 1, 2, 0);
    {
        auto db = TestDb::open(path);
        QString error;
        QVERIFY(db->beginWrite(&error));
        QVERIFY(db->clearLatestCounters(&error));
        QVERIFY(db->addUsage(
            {{QStringLiteral("ann@example.COM"), 3, 0}, {QStringLiteral("bob@example.com"), 0, 4}},
            &error));
        QVERIFY2(db->commit(&error), qPrintable(error));
    }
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

// The ID index's order: folded bytes up to the first NUL, then the length, then the bytes after
// the NUL; long IDs alike in their first eight bytes or more, and NULs among them.
void TestStore::idsOrderWithoutCaseToTheLastByte() {
    const QString path = m_dir->filePath(QStringLiteral("Corvana.mdb"));
    TestDb::create(path);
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
                                       QByteArray("x\0AAAAAAc", 9),
                                       QByteArray("x\0AAAAAAbb", 10),
                                       "Z",
                                       "zz",
                                       "\xc3\xa4"};
    std::vector<UsageIncrement> increments;
    for (qsizetype i = 0; i < ordered.size(); ++i)  // in a scrambled order
        increments.push_back({QString::fromUtf8(ordered[(i * 7) % ordered.size()]), 1, 0});
    auto db = TestDb::open(path);
    QString error;
    QVERIFY(db->beginWrite(&error));
    QVERIFY(db->addUsage(increments, &error));
    QVERIFY2(db->commit(&error), qPrintable(error));
    QSqlQuery query(db->database());
    QVERIFY(query.exec(QStringLiteral("SELECT ID FROM Usage ORDER BY ID")));
    QList<QByteArray> stored;
    while (query.next())
        stored << query.value(0).toString().toUtf8();
    QCOMPARE(stored, ordered);
}

void TestStore::addUsageStoresQuotesAsData() {
    const QString path = m_dir->filePath(QStringLiteral("Corvana.mdb"));
    TestDb::create(path);
    const QString tricky = QStringLiteral("o'brien@x.org'; DROP TABLE Usage; --");
    {
        auto db = TestDb::open(path);
        QString error;
        QVERIFY(db->beginWrite(&error));
        QVERIFY(db->addUsage({{tricky, 1, 0}, {tricky, 1, 0}}, &error));
        QVERIFY(db->commit(&error));
    }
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
    QVERIFY(db->topUsage(UsageField::TotalIn, 3, &rows, &error));
    QCOMPARE(rows.size(), size_t(3));
    QCOMPARE(rows[0].id, QStringLiteral("top"));
    QCOMPARE(rows[1].id, QStringLiteral("Amy"));
    QCOMPARE(rows[2].id, QStringLiteral("bob"));
    QVERIFY(db->topUsage(UsageField::LastOut, 100, &rows, &error));
    QVERIFY(rows.empty());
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
        QVERIFY(db->restart(now, &error));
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

    QTest::newRow("in current folder") << true << false << "" << 0 << "current";
    QTest::newRow("only in program folder") << false << true << "" << 1 << "program";
    QTest::newRow("nowhere, cancelled") << false << false << "" << 1 << "";
    QTest::newRow("nowhere, picked elsewhere") << false << false << "stats.mdb" << 1 << "picked";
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
        QCOMPARE(QDir::current().canonicalPath(), QDir(program).canonicalPath());
    } else {
        QCOMPARE(QDir::current().canonicalPath(), QDir(current).canonicalPath());
    }
    if (expected.isEmpty()) {
        QVERIFY(!found);
    } else if (expected == QLatin1String("picked")) {
        QCOMPARE(*found, QFileInfo(other + QStringLiteral("/stats.mdb")).absoluteFilePath());
    } else {
        QCOMPARE(*found, QStringLiteral("Corvana.mdb"));
        QVERIFY(QFileInfo(*found).isFile());
    }
}

QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
