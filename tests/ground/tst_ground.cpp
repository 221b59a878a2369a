/*
 * Unit tests for the shared ground helpers: count text and min/max, half-to-even rounding,
 * pipe-separated file filters turned into Qt dialog filters, finding readme.txt, and reading
 * lpstat output for one queue. Data-driven checks pair a _data slot that adds rows with a slot
 * that fetches them, and each readme row builds its own temporary folder tree, so no case shares
 * files with another.
 */
#include "ground/FileFilter.h"
#include "ground/PrinterQueue.h"
#include "ground/ReadMeFile.h"
#include "ground/modShared.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

class TestGround : public QObject {
    Q_OBJECT

private slots:
    void countTextAndExtremes();
    void refusingPrinterQueue_data();
    void refusingPrinterQueue();
    void roundsHalfToEven_data();
    void roundsHalfToEven();
    void fileFilterForQtDialogs();
    void readMeIsFound_data();
    void readMeIsFound();
};

void TestGround::countTextAndExtremes() {
    // Counts of zero and above come out with one leading space.
    QCOMPARE(modShared::CountText(12), QStringLiteral(" 12"));
    QCOMPARE(modShared::CountText(0), QStringLiteral(" 0"));
    // 9007199254740992 is 2^53, the largest point up to which every integer is a double; the text
    // must show all its digits.
    QCOMPARE(modShared::CountText(9007199254740992.0), QStringLiteral(" 9007199254740992"));
    QCOMPARE(modShared::MaxOf(3, 2), 3.0);
    QCOMPARE(modShared::MinOf(2, 3), 2.0);
    // Equal arguments give the second one, which shows with signed zeros.
    QVERIFY(std::signbit(modShared::MaxOf(0.0, -0.0)));
    QVERIFY(!std::signbit(modShared::MinOf(-0.0, 0.0)));
    QCOMPARE(modShared::CrLf, QStringLiteral("\r\n"));
}

void TestGround::roundsHalfToEven_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("rounded");
    // Exact halves go to the even neighbour (2.5 to 2, 490.5 to 490, -1.5 to -2); 2.6 is no half
    // and rounds up.
    QTest::newRow("0.5") << 0.5 << 0.0;
    QTest::newRow("1.5") << 1.5 << 2.0;
    QTest::newRow("2.5") << 2.5 << 2.0;
    QTest::newRow("490.5") << 490.5 << 490.0;
    QTest::newRow("-1.5") << -1.5 << -2.0;
    QTest::newRow("2.6") << 2.6 << 3.0;
}

void TestGround::roundsHalfToEven() {
    QFETCH(double, value);
    QFETCH(double, rounded);
    QCOMPARE(modShared::RoundHalfEven(value), rounded);
}

void TestGround::fileFilterForQtDialogs() {
    // Each description|pattern pair keeps only its description, pairs are joined by ";;", and
    // "(*.*)" becomes "(*)"; a single pair gets no separator.
    QCOMPARE(QtFileFilter(QStringLiteral("Database Files (*.mdb)|*.mdb|All Files (*.*)|*.*")),
             QStringLiteral("Database Files (*.mdb);;All Files (*)"));
    QCOMPARE(QtFileFilter(QStringLiteral("Log Files (*.log)|*.log")),
             QStringLiteral("Log Files (*.log)"));
}

void TestGround::readMeIsFound_data() {
    QTest::addColumn<QStringList>("present");  // folders (under a temp root) holding readme.txt
    QTest::addColumn<QString>("expected");
    // The current folder is searched before the program's folder, then prefix/share/corvana beside
    // the program's parent.
    QTest::newRow("current folder first") << QStringList{"cur", "prefix/bin"} << "cur";
    QTest::newRow("beside the program") << QStringList{"prefix/bin"} << "prefix/bin";
    QTest::newRow("where an install puts it")
        << QStringList{"prefix/share/corvana"} << "prefix/share/corvana";
    // With no readme anywhere, the path in the current folder is still returned.
    QTest::newRow("nowhere: the current folder's name") << QStringList{} << "cur";
}

void TestGround::readMeIsFound() {
    QFETCH(QStringList, present);
    QFETCH(QString, expected);
    QTemporaryDir root;
    const QDir dir(root.path());
    // All three folders exist in every row, so only where readme.txt lies differs.
    for (const char* folder : {"cur", "prefix/bin", "prefix/share/corvana"})
        QVERIFY(dir.mkpath(QString::fromLatin1(folder)));
    for (const QString& folder : present) {
        QFile file(dir.filePath(folder + QStringLiteral("/readme.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(
        FindReadMe(dir.filePath(QStringLiteral("cur")), dir.filePath(QStringLiteral("prefix/bin"))),
        dir.filePath(expected + QStringLiteral("/readme.txt")));
}

void TestGround::refusingPrinterQueue_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("accepts");
    QTest::newRow("accepting") << "office accepting requests since Sun 13 Dec 2026\n" << true;
    QTest::newRow("rejecting") << "office not accepting requests since Sun 13 Dec 2026 -\n"
                                  "\tRejecting Jobs\n"
                               << false;
    // A refusing line for office-2 must not count against "office": the queue name has to match
    // whole.
    QTest::newRow("another queue rejecting")
        << "office-2 not accepting requests since Sun 13 Dec 2026\n"
        << true;
    // Empty output counts as accepting.
    QTest::newRow("no answer") << "" << true;
}

void TestGround::refusingPrinterQueue() {
    QFETCH(QString, output);
    QFETCH(bool, accepts);
    QString error;
    QCOMPARE(LpstatSaysAccepting(QStringLiteral("office"), output, &error), accepts);
    // The error text is set exactly when the queue refuses.
    QCOMPARE(error.contains(QStringLiteral("\"office\" does not accept print jobs")), !accepts);
}

QTEST_GUILESS_MAIN(TestGround)
#include "tst_ground.moc"
