/*
 * Checks the maintenance pieces against a scratch statistics database: the edit window's layout
 * arithmetic, the grid model over the Usage and Traffic tables, and the Restart command that wipes
 * the counts. init builds a new database file in a new temporary directory before every test, so
 * each test starts from what TestDb::create writes and may change the file freely. Model tests
 * open their own connection through TestDb::open, and a second connection to the same file when
 * another program's writes or locks are needed. Restart tests give it a FakePort, whose queued
 * answers reply to the message boxes and whose messages record what was shown, and a clock
 * function in place of the current time.
 */
#include "maintenance/EditLayout.h"
#include "maintenance/Restart.h"
#include "maintenance/StatsTableModel.h"
#include "support/AsOrdinaryUser.h"
#include "support/FakePort.h"
#include "support/TestDb.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {
// A fixed clock handed to Restart, so the stamped last-update times can be compared exactly.
const QDateTime kNow(QDate(2026, 12, 13), QTime(15, 0, 0));
constexpr double kRow = 240;  // a data row, in twips
// The model's page size; the data below shows it is 256 rows, since row 2 * kPage + 1 of users
// numbered from zero holds u0513@k.
constexpr int kPage = StatsTableModel::kPageRows;

// Users u0000@k, u0001@k, ... added in one transaction.
void addUsers(StatsDb& db, int count) {
    // One explicit transaction around all inserts, so hundreds of rows are not each committed on
    // their own; the prepared statement is bound anew on every pass.
    QSqlQuery q(db.database());
    QVERIFY(q.exec(QStringLiteral("BEGIN")));
    q.prepare(QStringLiteral("INSERT INTO Usage (ID) VALUES (?)"));
    for (int i = 0; i < count; ++i) {
        // Field width 4, base 10, padded with '0': i = 513 gives u0513@k.
        q.addBindValue(QStringLiteral("u%1@k").arg(i, 4, 10, QLatin1Char('0')));
        QVERIFY(q.exec());
    }
    QVERIFY(q.exec(QStringLiteral("COMMIT")));
}

// The IDs in rowid order, the order the model is expected to show them in.
QStringList idsInStoredOrder(StatsDb& db) {
    QSqlQuery q(db.database());
    q.exec(QStringLiteral("SELECT ID FROM Usage ORDER BY rowid"));
    QStringList ids;
    while (q.next())
        ids << q.value(0).toString();
    return ids;
}

// Asks the model for every row's first column, which also makes it read each page in turn.
QStringList shownIds(const StatsTableModel& model) {
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.data(model.index(row, 0)).toString();
    return ids;
}

}  // namespace

// Qt Test fixture: each private slot is a test, and each _data slot supplies rows that its
// namesake runs once per row.
class TestMaintenance : public QObject {
    Q_OBJECT

private slots:
    void init();

    void editLayout_data();
    void editLayout();
    void minimizedEditWindowKeepsLayout();
    void trafficGridWidthFromMonthColumn();
    void countValues_data();
    void countValues();
    void modelColumnsAndTransactionalEdit();
    void modelReadsPages_data();
    void modelReadsPages();
    void modelReadsAgainAfterAWrite();
    void modelShowsOutsideWrites();

    void restartAnswers_data();
    void restartAnswers();
    void restartWithEmptyTables_data();
    void restartWithEmptyTables();
    void restartWithoutDatabase();
    void restartRefusesReadOnlyDatabase();
    void restartStampsTheMomentOfYes();

private:
    // Held by pointer so init can replace it with a new, empty directory before each test;
    // replacing it removes the old one with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_db;
};

void TestMaintenance::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_db = m_dir->filePath(QStringLiteral("Corvana.mdb"));
    TestDb::create(m_db);
}

void TestMaintenance::editLayout_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("usageHeight");
    QTest::addColumn<double>("trafficHeight");
    // Expected heights come from the height less 1500 twips: 4020 - 1500 = 2520, which the usage
    // grid rounds down to 10 whole rows (2400) while the traffic grid keeps all 2520, being under
    // its 15-row cap.
    QTest::newRow("ten and a half rows")
        << 6570.0 << 1500 + 10.5 * kRow << 10 * kRow << 10.5 * kRow;
    // 12000 - 1500 = 10500 twips is 43.75 rows: usage rounds down to 43 rows, traffic stops at 15
    // × 240 = 3600.
    QTest::newRow("tall: traffic capped at 15 rows") << 6570.0 << 12000.0 << 43 * kRow << 15 * kRow;
    // 5099 - 1500 = 3599, one twip short of 15 rows: usage drops to 14 whole rows and traffic
    // keeps 3599.
    QTest::newRow("just below 15 rows")
        << 6570.0 << 1500 + 15 * kRow - 1 << 14 * kRow << 15 * kRow - 1;
    // 1200 - 1500 = -300 is not clamped: traffic gets -300 and usage rounds down to -2 rows
    // (-480).
    QTest::newRow("lower than the margin") << 6570.0 << 1200.0 << -2 * kRow << -300.0;
}

void TestMaintenance::editLayout() {
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(double, usageHeight);
    QFETCH(double, trafficHeight);
    const EditLayout design;
    // Both row heights are one data row, so the expected heights count in kRow steps; false means
    // the window is not minimized.
    const EditLayout laid = LayoutEditWindow(design, width, height, false, kRow, kRow);
    QCOMPARE(laid.usageGrid.height, usageHeight);
    QCOMPARE(laid.trafficGrid.height, trafficHeight);
    // The usage grid is 1000 twips narrower than the window, its first column a quarter of that,
    // and the three buttons sit 500 twips above the bottom.
    QCOMPARE(laid.usageGrid.width, width - 1000);
    QCOMPARE(laid.usageFirstColumnWidth, (width - 1000) / 4);
    QCOMPARE(laid.cmdTraffic.top, height - 500);
    QCOMPARE(laid.cmdUsage.top, height - 500);
    QCOMPARE(laid.cmdQuit.top, height - 500);
    // Nothing else moves.
    QCOMPARE(laid.cmdUsage.left, design.cmdUsage.left);
    QCOMPARE(laid.trafficGrid.width, design.trafficGrid.width);
    QCOMPARE(laid.trafficGrid.left, design.trafficGrid.left);
    QCOMPARE(laid.usageGrid.top, design.usageGrid.top);
}

void TestMaintenance::minimizedEditWindowKeepsLayout() {
    const EditLayout before = LayoutEditWindow(EditLayout{}, 9000, 8000, false, kRow, kRow);
    // Laid out as minimized with a 100 × 100 size, the layout must come back equal to the one
    // passed in.
    QCOMPARE(LayoutEditWindow(before, 100, 100, true, kRow, kRow), before);
}

void TestMaintenance::trafficGridWidthFromMonthColumn() {
    QCOMPARE(TrafficGridWidth(kEditDesignColumnWidth), 4643.64);
}

void TestMaintenance::countValues_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("zero") << "0" << true;
    // 2^53 is the largest integer below which every whole number is held exactly in a double; one
    // above is refused even though it fits in 64 bits.
    QTest::newRow("largest count, 2^53") << "9007199254740992" << true;
    QTest::newRow("above 2^53") << "9007199254740993" << false;
    QTest::newRow("largest 64-bit number") << "9223372036854775807" << false;
    QTest::newRow("20 digits") << "12345678901234567890" << false;
    // Blanks around the digits are tolerated, but signs, decimal points, words, empty text and
    // digits of other scripts (an Arabic-Indic three) are not.
    QTest::newRow("blanks around") << " 12 " << true;
    QTest::newRow("negative") << "-1" << false;
    QTest::newRow("fraction") << "1.5" << false;
    QTest::newRow("word") << "lots" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("other digits") << "\u0663" << false;
}

void TestMaintenance::countValues() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    // Only the returned verdict is compared; value merely gives isValidCount somewhere to write.
    qint64 value = -1;
    QCOMPARE(StatsTableModel::isValidCount(text, &value), valid);
}

void TestMaintenance::modelColumnsAndTransactionalEdit() {
    // Of the four counts, the checks below read 20 back as Total Sent and 2 as Send in Last
    // Period.
    TestDb::addUser(m_db, QStringLiteral("ann@k"), 10, 20, 1, 2);
    auto db = TestDb::open(m_db);
    {
        StatsTableModel usage(StatsTableModel::Table::Usage, db->database());
        QStringList headings;
        for (int c : usage.visibleColumns())
            headings << usage.headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headings, (QStringList{"User ID", "Received in Last Period", "Send in Last Period",
                                        "Total Received", "Total Sent"}));
        // visibleColumns maps display order to model columns; display position 4 is Total Sent.
        const int totalOut = usage.visibleColumns()[4];
        QCOMPARE(usage.data(usage.index(0, totalOut)).toInt(), 20);
        QCOMPARE(usage.data(usage.index(0, usage.visibleColumns()[2])).toInt(), 2);
        QVERIFY(usage.data(usage.index(0, totalOut), Qt::TextAlignmentRole).value<Qt::Alignment>() &
                Qt::AlignRight);

        QString error;
        // storeCell writes to the database, not only to the model; the file is checked once the
        // connection is closed.
        QVERIFY2(usage.storeCell(usage.index(0, totalOut), 77, &error), qPrintable(error));

        StatsTableModel traffic(StatsTableModel::Table::Traffic, db->database());
        // 13 rows, the last of them (row 12) being the Total row.
        QCOMPARE(traffic.rowCount(), 13);
        QStringList trafficHeadings;
        for (int c : traffic.visibleColumns())
            trafficHeadings << traffic.headerData(c, Qt::Horizontal).toString();
        QCOMPARE(trafficHeadings, (QStringList{"Month", "Messages Send", "Messages Received"}));
        QCOMPARE(traffic.data(traffic.index(12, traffic.visibleColumns()[0])).toString(),
                 QStringLiteral("Total"));
    }
    db.reset();
    // 77 read from the file after closing shows the edit was committed, not left in an open
    // transaction.
    QCOMPARE(TestDb::usage(m_db)[0].totalOut, 77.0);
}

void TestMaintenance::modelReadsPages_data() {
    QTest::addColumn<QString>("deleted");  // which rows are deleted before the model opens
    // "0" makes the WHERE clause false, so nothing is deleted.
    QTest::newRow("no gaps") << "0";
    // With 256-row pages, rowids 250 to 270 straddle the first page boundary, and every seventh
    // rowid is gone as well.
    QTest::newRow("gaps, one across a page boundary")
        << "rowid % 7 = 0 OR rowid BETWEEN 250 AND 270";
    // Removes the first 300 rowids, more than a whole page of 256.
    QTest::newRow("first rows gone") << "rowid <= 300";
    // Leaves a single row, so last is 0 and every probe beyond it is skipped by the range check.
    QTest::newRow("one row left") << "rowid <> 500";
}

void TestMaintenance::modelReadsPages() {
    QFETCH(QString, deleted);
    auto db = TestDb::open(m_db);
    // 3 × 256 + 5 = 773 users, so the last page is only partly filled.
    addUsers(*db, 3 * kPage + 5);
    QVERIFY(QSqlQuery(db->database()).exec(QStringLiteral("DELETE FROM Usage WHERE ") + deleted));
    const QStringList ids = idsInStoredOrder(*db);
    const int last = int(ids.size()) - 1;
    // Read in order, a page's start is learnt from the page before; read by jumps, it is looked
    // up on its own.
    for (const bool inOrderFirst : {false, true}) {
        StatsTableModel model(StatsTableModel::Table::Usage, db->database());
        // Gaps in the rowids come to light as the pages are read; the rows are then counted anew.
        shownIds(model);
        // The recount may come through the event loop, so events are processed before the row
        // count is compared.
        QCoreApplication::processEvents();
        QCOMPARE(model.rowCount(), ids.size());

        // Set up after the recount: from here on, reading rows must not reset the model.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        if (inOrderFirst)
            QCOMPARE(shownIds(model), ids);
        // Probes both ends and both sides of each page boundary, in jumps rather than in order.
        for (int row : {last, last / 2, kPage, kPage - 1, 0, 2 * kPage, 2 * kPage - 1, last - 1}) {
            if (row >= 0 && row <= last)
                QCOMPARE(model.data(model.index(row, 0)).toString(), ids[row]);
        }
        // An index one past the last row yields no data.
        QVERIFY(!model.data(model.index(last + 1, 0)).isValid());
        QCOMPARE(shownIds(model), ids);
        QCoreApplication::processEvents();
        // Processing events first lets any queued reset arrive before resets are counted.
        QCOMPARE(resets.size(), 0);

        // An edit on a later page is stored and read back, in the model and in the file.
        const int row = std::min(inOrderFirst ? kPage : last, last);
        const QModelIndex cell = model.index(row, model.fieldIndex(QStringLiteral("TotalIn")));
        QString error;
        QVERIFY2(model.storeCell(cell, 4711 + row, &error), qPrintable(error));
        QCOMPARE(model.data(cell).toLongLong(), 4711 + row);
        QSqlQuery q(db->database());
        q.prepare(QStringLiteral("SELECT TotalIn FROM Usage WHERE ID = ?"));
        q.addBindValue(ids[row]);
        // Read by ID through a query of its own, so the check does not rest on the model's cached
        // page.
        QVERIFY(q.exec() && q.next());
        QCOMPARE(q.value(0).toLongLong(), 4711 + row);
    }
}

void TestMaintenance::modelReadsAgainAfterAWrite() {
    auto db = TestDb::open(m_db);
    addUsers(*db, 3 * kPage);
    StatsTableModel model(StatsTableModel::Table::Usage, db->database());
    // Reading row 0 loads the first page only; row 513 lies on the third page, not yet read.
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("u0000@k"));
    // Another program in the middle of its write: the page stays blank for now, without waiting
    // for the lock at every cell, and is read once the write is done.
    auto writer = TestDb::open(m_db);
    QSqlQuery write(writer->database());
    // An exclusive transaction on a second connection holds the lock that the model's reads and
    // writes run into until COMMIT.
    QVERIFY(write.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QModelIndex later = model.index(2 * kPage + 1, 0);
    for (int column = 0; column < model.columnCount(); ++column)
        QVERIFY(!model.data(later.siblingAtColumn(column)).isValid());
    QString error;
    // A write during the lock fails at once and explains itself in error.
    QVERIFY(!model.storeCell(later.siblingAtColumn(1), 5, &error));
    QVERIFY2(error.contains(QStringLiteral("another program")), qPrintable(error));
    QVERIFY(write.exec(QStringLiteral("COMMIT")));
    // QTRY_VERIFY runs the event loop until dataChanged arrives for the late page, or times out.
    QTRY_VERIFY(!changed.isEmpty());
    // Row 2 × 256 + 1 = 513 holds u0513@k, users being numbered from 0.
    QCOMPARE(model.data(later).toString(), QStringLiteral("u0513@k"));
    QCOMPARE(model.rowCount(), 3 * kPage);
}

void TestMaintenance::modelShowsOutsideWrites() {
    // What another connection commits (a count, a Restart) is read anew; the model's own edits
    // are not news. The grid keeps its place while the rows stay as many.
    auto db = TestDb::open(m_db);
    // One page and three rows: row kPage + 1 lies on the second page.
    addUsers(*db, kPage + 3);
    StatsTableModel model(StatsTableModel::Table::Usage, db->database());
    const QModelIndex cell = model.index(kPage + 1, model.fieldIndex(QStringLiteral("TotalIn")));
    QCOMPARE(model.data(cell).toInt(), 0);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QString error;
    QVERIFY2(model.storeCell(cell, 5, &error), qPrintable(error));
    // The own edit's dataChanged is dropped, so the next check sees only what readOutsideWrites
    // emits.
    changed.clear();
    model.readOutsideWrites();
    QVERIFY(changed.isEmpty());

    auto other = TestDb::open(m_db);
    QVERIFY(QSqlQuery(other->database())
                .exec(QStringLiteral("UPDATE Usage SET TotalIn = TotalIn + 2")));
    // 5 from the model's edit plus 2 from the other connection gives 7, reported as one change
    // without a reset.
    model.readOutsideWrites();
    QCOMPARE(model.data(cell).toInt(), 7);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(resets.size(), 0);
    model.readOutsideWrites();
    QCOMPARE(changed.size(), 1);  // nothing new since

    // Once the number of rows changes, a model reset takes the place of per-cell updates.
    QVERIFY(QSqlQuery(other->database()).exec(QStringLiteral("DELETE FROM Usage")));
    model.readOutsideWrites();
    QCOMPARE(resets.size(), 1);
    QCOMPARE(model.rowCount(), 0);
}

void TestMaintenance::restartAnswers_data() {
    QTest::addColumn<MsgAnswer>("answer");
    QTest::addColumn<bool>("wiped");
    // Only Yes wipes; after No or Cancel the file must be unchanged byte for byte.
    QTest::newRow("yes") << MsgAnswer::Yes << true;
    QTest::newRow("no") << MsgAnswer::No << false;
    QTest::newRow("cancel") << MsgAnswer::Cancel << false;
}

void TestMaintenance::restartAnswers() {
    QFETCH(MsgAnswer, answer);
    QFETCH(bool, wiped);
    TestDb::addUser(m_db, QStringLiteral("a@k"), 1, 2, 3, 4);
    TestDb::setTraffic(m_db, 5, 9, 9, QStringLiteral("2026-05-01 00:00:00"));
    // Bytes taken before, so a refused restart can be shown to change nothing at all.
    const QByteArray before = TestDb::fileBytes(m_db);
    FakePort port;
    port.answers.push_back(answer);
    Restart(port, m_db, [] { return kNow; });
    // Only the confirmation question is shown, whatever the answer; no closing message follows.
    QCOMPARE(port.messages.size(), size_t(1));
    QCOMPARE(port.messages[0].text,
             QStringLiteral("This will complely destroy\r\nany accumulated data and restart\r\n"
                            "CORVANA from scratch.\r\n\r\nRestart?"));
    QCOMPARE(port.messages[0].style, MsgStyle::YesNoCancel);
    QCOMPARE(port.messages[0].title, QStringLiteral("Restart Corvana"));
    if (!wiped) {
        QCOMPARE(TestDb::fileBytes(m_db), before);
        return;
    }
    // After Yes, Usage is emptied, while each Traffic row stays with both counts zeroed and the
    // clock's time as its stamp.
    QVERIFY(TestDb::usage(m_db).empty());
    for (const TrafficRow& row : TestDb::traffic(m_db)) {
        QCOMPARE(row.inCount, 0.0);
        QCOMPARE(row.outCount, 0.0);
        QCOMPARE(row.lastUpd, kNow);
    }
}

void TestMaintenance::restartWithEmptyTables_data() {
    QTest::addColumn<bool>("emptyTraffic");
    QTest::newRow("empty Usage") << false;
    QTest::newRow("empty Traffic") << true;
}

void TestMaintenance::restartWithEmptyTables() {
    QFETCH(bool, emptyTraffic);
    {
        // The connection closes at the end of this block, before Restart opens the file.
        auto db = TestDb::open(m_db);
        QSqlQuery q(db->database());
        if (emptyTraffic)
            QVERIFY(q.exec(QStringLiteral("DELETE FROM Traffic")));
    }
    // With Traffic emptied a user is added so Usage has rows; otherwise Usage is left empty as
    // created.
    if (emptyTraffic)
        TestDb::addUser(m_db, QStringLiteral("a@k"), 1, 1, 1, 1);
    FakePort port;
    port.answers.push_back(MsgAnswer::Yes);
    Restart(port, m_db, [] { return kNow; });
    QCOMPARE(port.messages.size(), size_t(1));  // the question only
    QVERIFY(TestDb::usage(m_db).empty());
    const auto traffic = TestDb::traffic(m_db);
    // Restart zeroes rows but adds none: an emptied Traffic stays at 0 rows, the created one keeps
    // 13.
    QCOMPARE(traffic.size(), size_t(emptyTraffic ? 0 : 13));
    for (const TrafficRow& row : traffic)
        QCOMPARE(row.lastUpd, kNow);
}

void TestMaintenance::restartStampsTheMomentOfYes() {
    FakePort port;
    port.answers.push_back(MsgAnswer::Yes);
    QDateTime stamped;
    Restart(port, m_db, [&] {
        // The clock is read once the question has been answered.
        stamped = port.messages.size() == 1 ? kNow.addSecs(9) : kNow;
        return stamped;
    });
    // Only a reading taken after the question gives +9 s, and the table stamps show Restart used
    // that reading.
    QCOMPARE(stamped, kNow.addSecs(9));
    for (const TrafficRow& row : TestDb::traffic(m_db))
        QCOMPARE(row.lastUpd, kNow.addSecs(9));
}

void TestMaintenance::restartWithoutDatabase() {
    FakePort port;
    port.answers.push_back(MsgAnswer::Yes);
    // A database file that does not exist is reported, not created.
    Restart(port, m_dir->filePath(QStringLiteral("missing.mdb")), [] { return kNow; });
    QCOMPARE(port.messages.size(), size_t(1));
    QVERIFY(port.messages[0].text.contains(QStringLiteral("missing.mdb")));
    // The single message is the critical error; the question is never asked.
    QCOMPARE(port.messages[0].style, MsgStyle::Critical);
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("missing.mdb"))));
}

void TestMaintenance::restartRefusesReadOnlyDatabase() {
    TestDb::addUser(m_db, QStringLiteral("kept@k"), 5, 5, 2, 3);
    const QByteArray before = TestDb::fileBytes(m_db);
    // The file is made read-only while the directory is open to all, so only the file's own mode
    // can stop the write.
    QCOMPARE(::chmod(QFile::encodeName(m_db).constData(), 0444), 0);
    QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0777), 0);
    FakePort port;
    port.answers.push_back(MsgAnswer::Yes);
    {
        // Runs the block as an ordinary user; root ignores file modes, so the test is skipped
        // where modes do not bind.
        AsOrdinaryUser user;
        if (!AsOrdinaryUser::modesBind())
            QSKIP("file modes do not stop root");
        Restart(port, m_db, [] { return kNow; });
    }
    // Said before the question, since the answer could change nothing.
    QCOMPARE(port.messages.size(), size_t(1));
    QCOMPARE(port.messages[0].style, MsgStyle::Critical);
    QCOMPARE(port.messages[0].text,
             QStringLiteral("The statistics database \"%1\" cannot be written: the file is "
                            "read-only.")
                 .arg(QDir::toNativeSeparators(m_db)));
    // Unchanged bytes: the kept user survives.
    QCOMPARE(TestDb::fileBytes(m_db), before);
}

QTEST_GUILESS_MAIN(TestMaintenance)
#include "tst_maintenance.moc"
