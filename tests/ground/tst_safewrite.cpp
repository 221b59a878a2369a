#include "ground/SafeWrite.h"
#include "support/FileSizeLimit.h"
#include "support/PrivateDevice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <thread>

// Writing a file whole: the old file stays until every new byte is on disk, devices and FIFOs
// keep their node.
class TestSafeWrite : public QObject {
    Q_OBJECT

private slots:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void replacesRegularFileKeepingItsMode();
    void failedWriteKeepsOldFileAndLeavesNoTemporary();
    void deviceIsWrittenInPlace();
    void fifoIsWrittenInPlace();
    void linkIsFollowed();
    void refusals_data();
    void refusals();
    void sameFileHoweverNamed();

private:
    QString path(const char* name) const { return m_dir->filePath(QString::fromLatin1(name)); }
    QStringList entries() const {
        return QDir(m_dir->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    static QByteArray read(const QString& name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    static void write(const QString& name, const QByteArray& bytes) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSafeWrite::replacesRegularFileKeepingItsMode() {
    const QString file = path("r.txt");
    write(file, "an older and much longer text");
    ::chmod(QFile::encodeName(file).constData(), 0640);
    QString error;
    QVERIFY2(WriteFileWhole(file, "new", &error), qPrintable(error));
    QCOMPARE(read(file), QByteArray("new"));
    struct stat st {};
    ::stat(QFile::encodeName(file).constData(), &st);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    QCOMPARE(entries(), QStringList{QStringLiteral("r.txt")});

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
        written = WriteFileWhole(file, QByteArray(1000, 'x'), &error);
    }
    QVERIFY(!written);
    QVERIFY2(error.contains(QStringLiteral("too large")), qPrintable(error));
    QCOMPARE(read(file), QByteArray("old report"));
    QCOMPARE(entries(), QStringList{QStringLiteral("r.txt")});
}

void TestSafeWrite::deviceIsWrittenInPlace() {
    const QString full = MakePrivateDevice(path("full"), kFullDevice);
    const QString null = MakePrivateDevice(path("null"), kNullDevice);
    if (full.isEmpty() || null.isEmpty())
        QSKIP("making device nodes needs root");
    QString error;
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

void TestSafeWrite::linkIsFollowed() {
    write(path("target.txt"), "old");
    QVERIFY(QFile::link(path("target.txt"), path("link.txt")));
    QString error;
    QVERIFY(WriteFileWhole(path("link.txt"), "new", &error));
    QVERIFY(QFileInfo(path("link.txt")).isSymLink());
    QCOMPARE(read(path("target.txt")), QByteArray("new"));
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
    const QString target = name.isEmpty() ? name : m_dir->filePath(name);
    QString error;
    QVERIFY(!WriteFileWhole(target, "x", &error));
    QCOMPARE(error, reason);
    QVERIFY(entries().isEmpty());
}

void TestSafeWrite::sameFileHoweverNamed() {
    write(path("db.mdb"), "data");
    QVERIFY(QFile::link(path("db.mdb"), path("soft.mdb")));
    QCOMPARE(::link(QFile::encodeName(path("db.mdb")).constData(),
                    QFile::encodeName(path("hard.mdb")).constData()),
             0);
    QVERIFY(IsSameFile(path("db.mdb"), path("soft.mdb")));
    QVERIFY(IsSameFile(path("hard.mdb"), m_dir->path() + QStringLiteral("/./db.mdb")));
    write(path("other.mdb"), "data");
    QVERIFY(!IsSameFile(path("db.mdb"), path("other.mdb")));
    QVERIFY(!IsSameFile(path("db.mdb"), path("missing.mdb")));
}

QTEST_GUILESS_MAIN(TestSafeWrite)
#include "tst_safewrite.moc"
