/*
 * Tests WriteFileWhole and IsSameFile on regular files, device nodes, FIFOs, symbolic and hard
 * links, long names, and on owners, access lists and attributes. init gives each test function and
 * data row a fresh temporary folder, and the helpers below build files in it. Each test calls
 * WriteFileWhole with an error string, then checks the bytes, inode, owner, mode and folder
 * listing. A listing that holds only the target's name shows no temporary was left behind. Tests
 * that need root or the acl tools skip themselves when those are missing.
 */
#include "ground/SafeWrite.h"
#include "support/AsOrdinaryUser.h"
#include "support/FileSizeLimit.h"
#include "support/PrivateDevice.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <thread>

// Writing a file whole: the old file stays until every new byte is on disk, devices and FIFOs
// keep their node.
class TestSafeWrite : public QObject {
    Q_OBJECT

private slots:
    // Resetting the pointer destroys the previous QTemporaryDir, which removes its folder by
    // default, so entries() sees only the current row's files.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void replacesRegularFileKeepingItsMode();
    void failedWriteKeepsOldFileAndLeavesNoTemporary();
    void deviceIsWrittenInPlace();
    void fifoIsWrittenInPlace();
    void linkIsFollowed_data();
    void linkIsFollowed();
    void refusals_data();
    void refusals();
    void sameFileHoweverNamed();
    void keepsOwnerGroupModeAccessListAndAttributes();
    void writesThroughEveryName_data();
    void writesThroughEveryName();
    void longNames_data();
    void longNames();
    void inPlaceWhereNoReplacementIsTheSameFile_data();
    void inPlaceWhereNoReplacementIsTheSameFile();
    void failedWriteInPlaceKeepsOldText();

private:
    QString path(const char* name) const { return m_dir->filePath(QString::fromLatin1(name)); }
    // Hidden entries are listed too, so a leftover temporary whose name starts with a dot still
    // breaks the comparisons.
    QStringList entries() const {
        return QDir(m_dir->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // A marker is returned instead of an empty array, so a missing file never compares equal to
    // expected empty content.
    static QByteArray read(const QString& name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    static void write(const QString& name, const QByteArray& bytes) {
        QFile f(name);
        // On failure, QVERIFY here returns only from this helper, and the calling test carries on.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The struct is zero-initialised because the result of stat is not checked: a failed call
    // yields zeros, not garbage.
    static struct stat statOf(const QString& name) {
        struct stat st {};
        ::stat(QFile::encodeName(name).constData(), &st);
        return st;
    }
    // The header is omitted so that two lists compare as plain text; if getfacl cannot start, the
    // output is empty.
    static QString accessList(const QString& name) {
        QProcess getfacl;
        getfacl.start(QStringLiteral("getfacl"), {QStringLiteral("--omit-header"), name});
        getfacl.waitForFinished();
        return QString::fromLocal8Bit(getfacl.readAllStandardOutput());
    }
    // QProcess::execute returns the exit code, or a negative value if the program cannot start or
    // crashes, so only a clean zero exit counts.
    static bool setAccessList(const QStringList& arguments) {
        return QProcess::execute(QStringLiteral("setfacl"), arguments) == 0;
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSafeWrite::replacesRegularFileKeepingItsMode() {
    const QString file = path("r.txt");
    // The old text is longer than the new one, so a write that overwrote without truncating would
    // leave a tail and fail the compare below.
    write(file, "an older and much longer text");
    ::chmod(QFile::encodeName(file).constData(), 0640);
    QString error;
    QVERIFY2(WriteFileWhole(file, "new", &error), qPrintable(error));
    QCOMPARE(read(file), QByteArray("new"));
    struct stat st {};
    ::stat(QFile::encodeName(file).constData(), &st);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    QCOMPARE(entries(), QStringList{QStringLiteral("r.txt")});

    // A target that does not exist yet is simply created.
    QVERIFY(WriteFileWhole(path("fresh.txt"), "made", &error));
    QCOMPARE(read(path("fresh.txt")), QByteArray("made"));
}

void TestSafeWrite::failedWriteKeepsOldFileAndLeavesNoTemporary() {
    const QString file = path("r.txt");
    write(file, "old report");
    QString error;
    bool written = true;
    {
        FileSizeLimit limit(4);  // as good as a full disk
        // The limit object lives only inside the braces, so read() and entries() below run without
        // it.
        written = WriteFileWhole(file, QByteArray(1000, 'x'), &error);
    }
    QVERIFY(!written);
    QVERIFY2(error.contains(QStringLiteral("too large")), qPrintable(error));
    QCOMPARE(read(file), QByteArray("old report"));
    // Only r.txt remains: the temporary written beside it was removed after the failure.
    QCOMPARE(entries(), QStringList{QStringLiteral("r.txt")});
}

void TestSafeWrite::deviceIsWrittenInPlace() {
    // MakePrivateDevice returns an empty string when it cannot make the node, which the skip
    // relies on.
    const QString full = MakePrivateDevice(path("full"), kFullDevice);
    const QString null = MakePrivateDevice(path("null"), kNullDevice);
    if (full.isEmpty() || null.isEmpty())
        QSKIP("making device nodes needs root");
    QString error;
    // The full device refuses every write. The node must still be a character device afterwards,
    // which shows it was written in place and not replaced by a regular file.
    QVERIFY(!WriteFileWhole(full, "x", &error));
    QCOMPARE(error, QStringLiteral("No space left on device"));
    QVERIFY(WriteFileWhole(null, "x", &error));
    QVERIFY(IsCharDevice(null));
    QVERIFY(IsCharDevice(full));
}

void TestSafeWrite::fifoIsWrittenInPlace() {
    const QString fifo = path("pipe");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QByteArray received;
    // Opening a FIFO for writing blocks until a reader opens it, so the reader thread starts
    // first; join comes before the checks so that received is complete.
    std::thread reader([&] { received = read(fifo); });
    QString error;
    const bool written = WriteFileWhole(fifo, "through the pipe", &error);
    reader.join();
    QVERIFY2(written, qPrintable(error));
    QCOMPARE(received, QByteArray("through the pipe"));
    struct stat st {};
    ::lstat(QFile::encodeName(fifo).constData(), &st);
    QVERIFY(S_ISFIFO(st.st_mode));
}

void TestSafeWrite::linkIsFollowed_data() {
    QTest::addColumn<bool>("sharedFolder");  // sticky, and anyone may add files (as /tmp)
    QTest::addColumn<bool>("othersLink");
    QTest::addColumn<bool>("dangling");
    QTest::addColumn<bool>("followed");
    // Only a link owned by someone else in a shared folder is refused; either condition alone
    // still lets the link be followed.
    QTest::newRow("own link") << false << false << false << true;
    QTest::newRow("own dangling link") << false << false << true << true;
    QTest::newRow("own link in a shared folder") << true << false << false << true;
    QTest::newRow("another user's link in a folder of ours") << false << true << false << true;
    // Planted where anyone may add files, it could lead the write to any file of ours.
    QTest::newRow("another user's link in a shared folder") << true << true << false << false;
    QTest::newRow("another user's dangling link in a shared folder")
        << true << true << true << false;
}

void TestSafeWrite::linkIsFollowed() {
    QFETCH(bool, sharedFolder);
    QFETCH(bool, othersLink);
    QFETCH(bool, dangling);
    QFETCH(bool, followed);
    // Giving a link another owner with lchown needs root.
    if (othersLink && ::geteuid() != 0)
        QSKIP("only root can give a link another owner");
    // Dangling rows leave target.txt absent, so the link points at nothing.
    if (!dangling)
        write(path("target.txt"), "old");
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("links")));
    const QString folder = path("links");
    const QString link = folder + QStringLiteral("/link.txt");
    QVERIFY(QFile::link(path("target.txt"), link));
    if (sharedFolder)
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
    if (othersLink)
        QCOMPARE(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);
    QString error;
    QCOMPARE(WriteFileWhole(link, "new", &error), followed);
    // In every row the link must still be a link afterwards, never replaced by a regular file.
    QVERIFY(QFileInfo(link).isSymLink());
    if (followed) {
        QCOMPARE(read(path("target.txt")), QByteArray("new"));
    } else {
        QCOMPARE(error, QStringLiteral("Permission denied"));
        // A refused dangling link must not create its target.
        QCOMPARE(QFile::exists(path("target.txt")), !dangling);
        if (!dangling)
            QCOMPARE(read(path("target.txt")), QByteArray("old"));
    }
}

void TestSafeWrite::refusals_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty name") << QString() << QStringLiteral("the file name is empty");
    QTest::newRow("folder") << QStringLiteral(".") << QStringLiteral("Is a directory");
    QTest::newRow("missing folder")
        << QStringLiteral("no/such/folder/r.txt") << QStringLiteral("No such file or directory");
}

void TestSafeWrite::refusals() {
    QFETCH(QString, name);
    QFETCH(QString, reason);
    // An empty name is passed as it is; other names are placed in the temporary folder, so "."
    // means the folder itself.
    const QString target = name.isEmpty() ? name : m_dir->filePath(name);
    QString error;
    QVERIFY(!WriteFileWhole(target, "x", &error));
    QCOMPARE(error, reason);
    // A refusal leaves nothing behind in the folder.
    QVERIFY(entries().isEmpty());
}

void TestSafeWrite::sameFileHoweverNamed() {
    write(path("db.mdb"), "data");
    QVERIFY(QFile::link(path("db.mdb"), path("soft.mdb")));
    // ::link makes a hard link; QFile::link above makes a symbolic one.
    QCOMPARE(::link(QFile::encodeName(path("db.mdb")).constData(),
                    QFile::encodeName(path("hard.mdb")).constData()),
             0);
    QVERIFY(IsSameFile(path("db.mdb"), path("soft.mdb")));
    // A hard link, and a path spelled with "/./", must both count as the same file, so the names
    // are not compared as text.
    QVERIFY(IsSameFile(path("hard.mdb"), m_dir->path() + QStringLiteral("/./db.mdb")));
    write(path("other.mdb"), "data");
    QVERIFY(!IsSameFile(path("db.mdb"), path("other.mdb")));
    // A missing file never counts as the same file.
    QVERIFY(!IsSameFile(path("db.mdb"), path("missing.mdb")));
}

// As root, who can give a file any owner: the replacement is a new file (written whole) that
// is in every way the old one, and a folder's default access list adds nothing to it.
void TestSafeWrite::keepsOwnerGroupModeAccessListAndAttributes() {
    if (::geteuid() != 0)
        QSKIP("giving a file another owner needs root");
    if (QStandardPaths::findExecutable(QStringLiteral("setfacl")).isEmpty())
        QSKIP("the acl tools are not installed (scripts/install-test-deps)");
    const QString file = path("owned.txt");
    write(file, "old");
    QCOMPARE(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    // Entries for another user and group make the file's access list an extended one.
    QVERIFY(setAccessList({QStringLiteral("-m"), QStringLiteral("u:daemon:rw,g:adm:r"), file}));
    // The attribute value is 3 bytes with no terminator.
    QCOMPARE(::setxattr(QFile::encodeName(file).constData(), "user.origin", "log", 3, 0), 0);
    // -d sets the folder's default access list, which new files made in it inherit; the equal-list
    // check later shows the replacement did not pick it up.
    QVERIFY(setAccessList(
        {QStringLiteral("-d"), QStringLiteral("-m"), QStringLiteral("u:bin:r"), m_dir->path()}));
    const struct stat before = statOf(file);
    const QString listBefore = accessList(file);
    QVERIFY(listBefore.contains(QStringLiteral("user:daemon:rw-")));

    QString error;
    QVERIFY2(WriteFileWhole(file, "new", &error), qPrintable(error));
    QCOMPARE(read(file), QByteArray("new"));
    const struct stat after = statOf(file);
    QVERIFY(after.st_ino != before.st_ino);  // replaced whole, not written in place
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(accessList(file), listBefore);
    // The buffer is zero-filled, so the 3 bytes returned are followed by a terminator for
    // QByteArray(value).
    char value[8] = {};
    QCOMPARE(::getxattr(QFile::encodeName(file).constData(), "user.origin", value, sizeof value),
             ssize_t(3));
    QCOMPARE(QByteArray(value), QByteArray("log"));
    QCOMPARE(entries(), QStringList{QStringLiteral("owned.txt")});
}

void TestSafeWrite::writesThroughEveryName_data() {
    QTest::addColumn<QString>("layout");  // how "name" leads to "target"
    QTest::addColumn<QString>("target");
    QTest::newRow("hard link") << "hard"
                               << "target.txt";
    // The link text is relative, so it resolves against the folder of name.txt to sub/target.txt;
    // sub is made for every row.
    QTest::newRow("symlink to nothing") << "dangling"
                                        << "sub/target.txt";
    QTest::newRow("two links to nothing") << "chain"
                                          << "target.txt";
}

void TestSafeWrite::writesThroughEveryName() {
    QFETCH(QString, layout);
    QFETCH(QString, target);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));
    const QByteArray name = QFile::encodeName(path("name.txt"));
    if (layout == QLatin1String("hard")) {
        write(path("target.txt"), "old text");
        QCOMPARE(::link(QFile::encodeName(path("target.txt")).constData(), name.constData()), 0);
    } else if (layout == QLatin1String("dangling")) {
        QCOMPARE(::symlink("sub/target.txt", name.constData()), 0);
    } else {
        // name.txt points relatively at middle.txt, which points by full path at target.txt. No
        // target exists, so the write must create the file at the end of the chain.
        QCOMPARE(::symlink("middle.txt", name.constData()), 0);
        QCOMPARE(::symlink(QFile::encodeName(path("target.txt")).constData(),
                           QFile::encodeName(path("middle.txt")).constData()),
                 0);
    }
    // A hard link is itself a name of the file, so only the two symlink layouts expect name.txt to
    // stay a link.
    const bool wasLink = layout != QLatin1String("hard");
    QString error;
    QVERIFY2(WriteFileWhole(path("name.txt"), "new", &error), qPrintable(error));
    QCOMPARE(read(m_dir->filePath(target)), QByteArray("new"));
    QCOMPARE(read(path("name.txt")), QByteArray("new"));
    QCOMPARE(QFileInfo(path("name.txt")).isSymLink(), wasLink);
    if (!wasLink)
        QCOMPARE(statOf(path("target.txt")).st_nlink, nlink_t(2));
}

void TestSafeWrite::longNames_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("exists");
    // 255 bytes is NAME_MAX on Linux, so a temporary named by lengthening such a name would not
    // fit.
    for (const int length : {244, 250, 255}) {
        QTest::addRow("%d bytes, new", length) << length << false;
        QTest::addRow("%d bytes, replaced", length) << length << true;
    }
    // A negative length marks the row for two-byte characters.
    QTest::newRow("255 bytes of two-byte characters") << -255 << true;
}

// The temporary beside such a file must fit in a folder entry as well.
void TestSafeWrite::longNames() {
    QFETCH(int, length);
    QFETCH(bool, exists);
    const QString name = length > 0 ? QString(length, QLatin1Char('n'))
                                    : QStringLiteral("x") + QString(-length / 2, QChar(0xe9));
    // This checks the encoded byte length, so the row fails rather than silently testing a shorter
    // name if the local encoding is not UTF-8.
    QCOMPARE(QFile::encodeName(name).size(), qsizetype(std::abs(length)));
    const QString file = m_dir->filePath(name);
    if (exists)
        write(file, "old");
    QString error;
    QVERIFY2(WriteFileWhole(file, "new", &error), qPrintable(error));
    QCOMPARE(read(file), QByteArray("new"));
    QCOMPARE(entries(), QStringList{name});
}

void TestSafeWrite::inPlaceWhereNoReplacementIsTheSameFile_data() {
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("ownFile");
    QTest::addColumn<bool>("inPlace");
    // 0755 on a root-owned folder keeps the ordinary user from adding files; in the second row the
    // folder is open but the file keeps root's ownership.
    QTest::newRow("folder not writable") << 0755 << false << true;
    QTest::newRow("another user's file") << 0777 << false << true;
    QTest::newRow("own file, writable folder") << 0777 << true << false;
}

// As an ordinary user: a file the user may write but not replace by one of the same owner and
// in the same folder is written in place, keeping its owner; the user's own file is replaced.
void TestSafeWrite::inPlaceWhereNoReplacementIsTheSameFile() {
    QFETCH(int, folderMode);
    QFETCH(bool, ownFile);
    QFETCH(bool, inPlace);
    if (::geteuid() != 0)
        QSKIP("setting up another user's file needs root");
    const QString folder = path("folder");
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    // The parent folder is 0755, so the user can reach folder but cannot add files beside it.
    QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
    const QString file = folder + QStringLiteral("/report.txt");
    write(file, "the old, longer text");
    // 0666 lets the ordinary user write the file in every row, even where it cannot replace it.
    QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0666), 0);
    // Only in the own-file row is the file given uid 65534, the owner that row treats as the user.
    if (ownFile)
        QCOMPARE(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
    const struct stat before = statOf(file);
    bool written = false;
    QString error;
    {
        AsOrdinaryUser user;
        QVERIFY(AsOrdinaryUser::modesBind());
        written = WriteFileWhole(file, "new", &error);
    }
    QVERIFY2(written, qPrintable(error));
    QCOMPARE(read(file), QByteArray("new"));
    const struct stat after = statOf(file);
    // The same inode means the file was written in place; a new inode means it was replaced.
    QCOMPARE(after.st_ino == before.st_ino, inPlace);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_mode, before.st_mode);
    // No temporary may be left in the folder, whichever way the file was written.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("report.txt")});
}

// Where the file is written in place, a failed write still leaves the old text, under every
// name the file has.
void TestSafeWrite::failedWriteInPlaceKeepsOldText() {
    const QString file = path("r.txt");
    write(file, "old report");
    // The second hard link gives the file two names; the write goes through other.txt, and both
    // names must still read the old text.
    QCOMPARE(::link(QFile::encodeName(file).constData(),
                    QFile::encodeName(path("other.txt")).constData()),
             0);
    QString error;
    bool written = true;
    {
        // 16 bytes is above the 10-byte old text but far below the 1000 bytes written.
        FileSizeLimit limit(16);
        written = WriteFileWhole(path("other.txt"), QByteArray(1000, 'x'), &error);
    }
    QVERIFY(!written);
    QVERIFY2(error.contains(QStringLiteral("too large")), qPrintable(error));
    QCOMPARE(read(file), QByteArray("old report"));
    QCOMPARE(read(path("other.txt")), QByteArray("old report"));
}

// The main function uses QCoreApplication without a GUI; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestSafeWrite)
#include "tst_safewrite.moc"
