/*
 * Exercises how the data folder and the database file to write are chosen, inside a fresh
 * temporary tree for each test. init makes "current", "exe" and "xdg-data" folders, points
 * XDG_DATA_HOME at the last one and enters "current". cleanup undoes all three, so UserDataFolder
 * resolves to userFolder() unless a test changes the environment. Tests pass the "exe" folder as
 * if it held the executable and check both the paths returned and which files appear on disk.
 */
#include "store/DataFolder.h"
#include "store/DatabaseLocator.h"
#include "support/FakePort.h"
#include "support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The program's data folder: the executable's folder when it holds "Corvana.mdb", else the
// user's, where a prepared database is made on first need, and nothing written anywhere else.
class TestDataFolder : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void programDataFolder_data();
    void programDataFolder();
    void relativeXdgDataHomeIsIgnored_data();
    void relativeXdgDataHomeIsIgnored();
    void userFolderIsPreparedOnce();
    void otherFoldersAreNeverWritten();
    void databaseToWrite_data();
    void databaseToWrite();
    void locationRuleEntersAFreshUserFolder();

private:
    QString sub(const QString& name) const { return QDir(m_dir->path()).filePath(name); }
    // The path UserDataFolder is expected to give under init's XDG_DATA_HOME; nothing here creates
    // it.
    QString userFolder() const { return sub(QStringLiteral("xdg-data/Corvana")); }

    // Held by pointer so that each init gets a new, empty temporary tree and cleanup removes it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previousDir;
};

void TestDataFolder::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_previousDir = QDir::currentPath();
    for (const char* name : {"current", "exe", "xdg-data"})
        QVERIFY(QDir(m_dir->path()).mkdir(QString::fromLatin1(name)));
    qputenv("XDG_DATA_HOME", sub(QStringLiteral("xdg-data")).toLocal8Bit());
    QDir::setCurrent(sub(QStringLiteral("current")));
}

void TestDataFolder::cleanup() {
    // The working folder is restored before the temporary tree is deleted, since init moves it
    // inside that tree.
    QDir::setCurrent(m_previousDir);
    qunsetenv("XDG_DATA_HOME");
    m_dir.reset();
}

void TestDataFolder::programDataFolder_data() {
    QTest::addColumn<bool>("dbBesideExecutable");
    QTest::newRow("build tree or portable copy") << true;
    QTest::newRow("installed") << false;
}

void TestDataFolder::programDataFolder() {
    QFETCH(bool, dbBesideExecutable);
    const QString exe = sub(QStringLiteral("exe"));
    if (dbBesideExecutable)
        TestDb::create(exe + QStringLiteral("/Corvana.mdb"));
    QCOMPARE(UserDataFolder(), userFolder());
    // Only a database file beside the executable makes that folder the data folder; otherwise the
    // user's folder is named even though it does not exist yet.
    QCOMPARE(ProgramDataFolder(exe), dbBesideExecutable ? exe : userFolder());
    QVERIFY(!QFileInfo::exists(userFolder()));  // finding the folder makes nothing
}

// A relative $XDG_DATA_HOME is invalid: it would put the database under whatever folder the
// program was started in.
void TestDataFolder::relativeXdgDataHomeIsIgnored_data() {
    // "@" stands for the test's folder; an empty folder means none is guessed.
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QByteArray>("xdg");
    QTest::addColumn<QString>("folder");
    // The first row shows a relative XDG_DATA_HOME falling back to HOME's ".local/share"; when no
    // absolute base is left, as in the last two rows, an empty path is expected.
    QTest::newRow("relative XDG_DATA_HOME") << QByteArray("@/home") << QByteArray("xdg-data")
                                            << QStringLiteral("@/home/.local/share/Corvana");
    QTest::newRow("absolute XDG_DATA_HOME, no HOME")
        << QByteArray() << QByteArray("@/xdg-data") << QStringLiteral("@/xdg-data/Corvana");
    QTest::newRow("relative XDG_DATA_HOME, no HOME") << QByteArray() << QByteArray("xdg-data")
                                                     << QString();
    QTest::newRow("relative HOME") << QByteArray("home") << QByteArray() << QString();
}

void TestDataFolder::relativeXdgDataHomeIsIgnored() {
    QFETCH(QByteArray, home);
    QFETCH(QByteArray, xdg);
    QFETCH(QString, folder);
    const QByteArray here = m_dir->path().toLocal8Bit();
    const QByteArray savedHome = qgetenv("HOME");
    // QByteArray::replace edits home and xdg in place; HOME is restored right after the lookup,
    // and cleanup unsets XDG_DATA_HOME.
    qputenv("HOME", home.replace('@', here));
    qputenv("XDG_DATA_HOME", xdg.replace('@', here));
    const QString found = UserDataFolder();
    qputenv("HOME", savedHome);
    QCOMPARE(found, folder.replace(QLatin1Char('@'), m_dir->path()));
}

void TestDataFolder::userFolderIsPreparedOnce() {
    QString error;
    QVERIFY2(PrepareDataFolder(userFolder(), &error), qPrintable(error));
    const QString db = userFolder() + QStringLiteral("/Corvana.mdb");
    // The new database arrives already holding the full set of traffic rows, and it is the only
    // file in the folder.
    QCOMPARE(int(TestDb::traffic(db).size()), StatsDb::kTrafficRows);
    QCOMPARE(QDir(userFolder()).entryList(QDir::Files), QStringList{"Corvana.mdb"});

    // A second need keeps what the first one made and what was counted since.
    TestDb::addUser(db, QStringLiteral("a@b"), 3, 0, 3, 0);
    // The second call must find the existing file and leave it alone: the usage row added between
    // the two calls survives.
    QVERIFY2(PrepareDataFolder(userFolder(), &error), qPrintable(error));
    QCOMPARE(int(TestDb::usage(db).size()), 1);
}

void TestDataFolder::otherFoldersAreNeverWritten() {
    const QString exe = sub(QStringLiteral("exe"));
    QString error;
    // The executable's folder is never a place to make a database, so preparing it fails, names
    // the file it would have made, and leaves the folder empty, hidden entries included.
    QVERIFY(!PrepareDataFolder(exe, &error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(exe + QStringLiteral("/Corvana.mdb"))),
             qPrintable(error));
    QVERIFY(QDir(exe).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    QVERIFY(!PrepareDataFolder(QString(), &error));
    QVERIFY(!error.isEmpty());
}

void TestDataFolder::databaseToWrite_data() {
    QTest::addColumn<bool>("inCurrent");
    QTest::addColumn<QString>("dataFolder");  // "user", "exe" (portable, maybe without a db)
    QTest::addColumn<bool>("inExe");
    QTest::addColumn<QString>("expected");  // "current", "user", "exe" or "" for none

    // Rows in order of priority: the working folder, then the user's folder (created if needed),
    // then the portable one, which is used only when its database already exists.
    QTest::newRow("current folder first") << true << "user" << false << "current";
    QTest::newRow("else the user's, made") << false << "user" << false << "user";
    QTest::newRow("else the portable one") << false << "exe" << true << "exe";
    QTest::newRow("portable one gone") << false << "exe" << false << "";
    QTest::newRow("user folder cannot be made") << false << "blocked" << false << "";
}

void TestDataFolder::databaseToWrite() {
    QFETCH(bool, inCurrent);
    QFETCH(QString, dataFolder);
    QFETCH(bool, inExe);
    QFETCH(QString, expected);
    if (inCurrent)
        TestDb::create(sub(QStringLiteral("current/Corvana.mdb")));
    if (inExe)
        TestDb::create(sub(QStringLiteral("exe/Corvana.mdb")));
    // Any data folder other than "exe" starts as the user folder; "blocked" replaces it below.
    QString folder = dataFolder == QLatin1String("exe") ? sub(QStringLiteral("exe")) : userFolder();
    if (dataFolder == QLatin1String("blocked")) {
        // A plain file where the data folder's parent should be: the folder cannot be made.
        QFile blocker(sub(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        qputenv("XDG_DATA_HOME", blocker.fileName().toLocal8Bit());
        // The folder is looked up again after the environment change, so the expected error names
        // the path actually tried.
        folder = UserDataFolder();
    }

    QString error;
    const QString path = StatsDbToWrite(folder, &error);
    if (expected.isEmpty()) {
        QVERIFY(path.isEmpty());
        // The message names every place looked in.
        for (const QString& tried :
             {sub(QStringLiteral("current/Corvana.mdb")), folder + QStringLiteral("/Corvana.mdb")})
            QVERIFY2(error.contains(QDir::toNativeSeparators(tried)), qPrintable(error));
        // Even on failure, nothing is made in the executable's folder.
        QVERIFY(!QFileInfo::exists(sub(QStringLiteral("exe/Corvana.mdb"))));
    } else if (expected == QLatin1String("current")) {
        // A database in the working folder is returned by its relative name, and the user folder
        // is then never created.
        QCOMPARE(path, QStringLiteral("Corvana.mdb"));
        QVERIFY(!QFileInfo::exists(userFolder()));
    } else {
        // Otherwise the path is absolute within the chosen folder, and the file there is fully
        // prepared.
        QCOMPARE(path, QDir(folder).absoluteFilePath(QStringLiteral("Corvana.mdb")));
        QCOMPARE(int(TestDb::traffic(path).size()), StatsDb::kTrafficRows);
    }
    // Choosing a database never changes the working folder, in any row.
    QCOMPARE(QDir::current().canonicalPath(), QDir(sub(QStringLiteral("current"))).canonicalPath());
}

void TestDataFolder::locationRuleEntersAFreshUserFolder() {
    FakePort port;  // the dialog is cancelled
    // Even after the cancelled dialog, the fresh user folder gets a prepared database and becomes
    // the working folder, and the file is returned by its relative name with no message shown.
    const std::optional<QString> found = LocateStatsDb(port, userFolder());
    QCOMPARE(int(port.openRequests.size()), 1);
    QVERIFY(found);
    QCOMPARE(*found, QStringLiteral("Corvana.mdb"));
    QCOMPARE(QDir::current().canonicalPath(), QDir(userFolder()).canonicalPath());
    QCOMPARE(int(TestDb::traffic(*found).size()), StatsDb::kTrafficRows);
    QVERIFY(port.messages.empty());
}

QTEST_GUILESS_MAIN(TestDataFolder)
#include "tst_datafolder.moc"
