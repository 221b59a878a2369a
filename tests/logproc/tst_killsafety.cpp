// A processing run killed at any moment leaves the database as it was or as the whole run
// leaves it, never in between.
#include "store/StatsDb.h"
#include "support/TestDb.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Rows of three tables as lines of text; the defaulted == compares all three lists in order, so
// any changed, added, missing or reordered row makes two snapshots differ.
struct Snapshot {
    QStringList traffic;  // counts and stamp of each row
    QStringList usage;
    QStringList history;
    bool operator==(const Snapshot&) const = default;
};

// withStamps false puts whether LastUpd is null in place of the stamp, so runs made at different
// times still compare equal; for example, the row "1 11 12 2026-01-20 10:00:00" becomes "1 11 12
// 0".
Snapshot snapshot(const QString& path, bool withStamps) {
    Snapshot s;
    auto db = TestDb::open(path);
    QSqlQuery q(db->database());
    // A sound file answers "ok" in the first row; anything else puts a CORRUPT line first, so a
    // damaged file can never equal a sound snapshot.
    q.exec(QStringLiteral("PRAGMA integrity_check"));
    q.next();
    if (q.value(0).toString() != QLatin1String("ok"))
        s.traffic << QStringLiteral("CORRUPT");
    q.exec(QStringLiteral("SELECT RowNo, InCount, OutCount, LastUpd FROM Traffic ORDER BY RowNo"));
    while (q.next()) {
        s.traffic << QStringLiteral("%1 %2 %3 %4")
                         .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                              withStamps ? q.value(3).toString()
                                         : QString::number(q.value(3).isNull()));
    }
    // Ordered by lower(ID), so the order does not depend on the case of an ID's spelling.
    q.exec(QStringLiteral(
        "SELECT ID, TotalIn, TotalOut, LastIn, LastOut FROM Usage ORDER BY lower(ID)"));
    while (q.next()) {
        s.usage << QStringLiteral("%1 %2 %3 %4 %5")
                       .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                            q.value(3).toString(), q.value(4).toString());
    }
    s.history = TestDb::history(path);
    return s;
}

}  // namespace

class TestKillSafety : public QObject {
    Q_OBJECT

private slots:
    void killedRunLeavesBeforeOrAfter();
};

// One full run gives the reference state; then twelve copies of the seed are each killed at 10%,
// 20%, … 120% of that run's time.
void TestKillSafety::killedRunLeavesBeforeOrAfter() {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("mail.log"));
    // Many addresses make the final write long enough to be hit by a kill too.
    QCOMPARE(QProcess::execute(
                 QStringLiteral(GEN_LOG),
                 {log, QStringLiteral("1500000"), QStringLiteral("--addresses"),
                  QStringLiteral("200000"), QStringLiteral("--months"), QStringLiteral("3")}),
             0);

    const QString seed = dir.filePath(QStringLiteral("seed.mdb"));
    TestDb::create(seed);
    TestDb::addUser(seed, QStringLiteral("anna.0@koru-mail.example"), 100, 50, 7, 3);
    TestDb::setTraffic(seed, 1, 11, 12, QStringLiteral("2026-01-20 10:00:00"));
    TestDb::setTraffic(seed, 13, 11, 12, QStringLiteral("2026-01-20 10:00:00"));
    const Snapshot before = snapshot(seed, true);

    // True only for a normal exit with code 0; a negative killAfterMs lets the run go to its end.
    // SIGKILL cannot be caught, so the program gets no chance to tidy up.
    auto runCli = [&](const QString& db, int killAfterMs) {
        QProcess cli;
        cli.start(QStringLiteral(CORVANA_CLI),
                  {QStringLiteral("--db"), db, QStringLiteral("process"), log});
        if (!cli.waitForStarted())
            qFatal("cannot start corvana-cli");
        if (killAfterMs >= 0) {
            QTest::qSleep(killAfterMs);
            ::kill(static_cast<pid_t>(cli.processId()), SIGKILL);
        }
        cli.waitForFinished(120000);
        return cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0;
    };

    const QString reference = dir.filePath(QStringLiteral("reference.mdb"));
    QVERIFY(QFile::copy(seed, reference));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(runCli(reference, -1));
    const int fullMs = int(timer.elapsed());
    // Compared without stamps, since a later run writes different times.
    const Snapshot after = snapshot(reference, false);
    // Many users and history rows make sure the whole run changes far more than the seed's one
    // user.
    QVERIFY(after.usage.size() > 1000);
    QVERIFY(after.history.size() > 1000);

    int keptBefore = 0, reachedAfter = 0;
    for (int step = 1; step <= 12; ++step) {
        const QString db = dir.filePath(QStringLiteral("run%1.mdb").arg(step));
        // QFile::copy will not overwrite an existing file.
        QFile::remove(db);
        QVERIFY(QFile::copy(seed, db));
        // For example, with fullMs 5000 the kills fall at 500, 1000, … 6000 ms; the last steps may
        // come after the run has already ended.
        const bool finished = runCli(db, fullMs * step / 10);
        const Snapshot withStamps = snapshot(db, true);
        if (withStamps == before) {
            ++keptBefore;
            QVERIFY2(!finished, "a finished run must change the database");
        } else {
            // Anything other than the old state must be exactly the new one, counts and all.
            QCOMPARE(snapshot(db, false), after);
            ++reachedAfter;
        }
    }
    qInfo("full run %d ms; %d kills left the old state, %d the new", fullMs, keptBefore,
          reachedAfter);
    // At least one kill has to land before the run has written anything, or the kill itself goes
    // untested.
    QVERIFY(keptBefore > 0);
}

QTEST_GUILESS_MAIN(TestKillSafety)
#include "tst_killsafety.moc"
