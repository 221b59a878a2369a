/*
 * Tests the pieces that turn log text into counts, below the database. Single lines go through
 * ReadLogLine and, cut into pieces, through LongLineScan, and both must agree. LogReader splits
 * files on LF, CR and CR LF across its read blocks, and FindLoneCr and Utf8Check are tested at
 * every cut. AddressTable folds ASCII case, sorts, seeds its hash, keeps months apart and counts
 * past 32 bits, and TallyLines fills one from a whole file with pauses. Expected values are worked
 * out by hand or, for the tally, in a plain std::map built alongside the log.
 */
#include "logproc/AddressTable.h"
#include "logproc/ChunkTally.h"
#include "logproc/FindByte.h"
#include "logproc/LogLine.h"
#include "logproc/LogReader.h"
#include "logproc/LongLine.h"

#include <QTemporaryDir>
#include <QTest>

#include <cctype>
#include <map>
#include <string>

// Lets LineKind be a data column for QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(LineKind)

namespace {
// Sizes are passed explicitly, so embedded NUL bytes survive both conversions.
std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), size_t(bytes.size())};
}
QByteArray bytes(std::string_view v) {
    return QByteArray(v.data(), qsizetype(v.size()));
}

const QByteArray kReceived = "SMTP Server: New mail posted to POP3 folder.";
}  // namespace

class TestLogLine : public QObject {
    Q_OBJECT

private slots:
    void monthNumber_data();
    void monthNumber();
    void readLine_data();
    void readLine();
    void readerSplitsLines_data();
    void readerSplitsLines();
    void utf8CheckAcrossPieces_data();
    void utf8CheckAcrossPieces();
    void loneCrFoundAtEveryPlace();
    void fileOfSizeZeroIsReadToItsEnd();
    void addressTableIgnoresCaseAndKeepsFirstSpelling();
    void addressTableSortsAsTheIndexDoes();
    void addressHashCannotBeForeseen();
    void addressTableCountsPast32Bits();
    void addressTableKeepsEachMonthApart();
    void tallyCountsEveryAddressAcrossRefills();
};

// Only a three-letter abbreviation with a capital first letter and the rest lower case gives a
// month; other cases and shorter or longer text give 0.
void TestLogLine::monthNumber_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("month");
    QTest::newRow("Jan") << QByteArray("Jan") << 1;
    QTest::newRow("Jun") << QByteArray("Jun") << 6;
    QTest::newRow("Dec") << QByteArray("Dec") << 12;
    QTest::newRow("jan") << QByteArray("jan") << 0;
    QTest::newRow("JAN") << QByteArray("JAN") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("Ja") << QByteArray("Ja") << 0;
    QTest::newRow("Janu") << QByteArray("Janu") << 0;
}

void TestLogLine::monthNumber() {
    QFETCH(QByteArray, text);
    QFETCH(int, month);
    QCOMPARE(int(MonthNumber(view(text))), month);
}

// The rows show that dateText is the six bytes after the first four, whatever they are, and that
// month comes from the first three of those. The kind needs the line to start with exactly "[I] ".
void TestLogLine::readLine_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("month");
    QTest::addColumn<QByteArray>("dateText");
    QTest::addColumn<LineKind>("kind");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("currentText");

    // A received line's address runs from the first "To: " to the next comma; currentText runs
    // from that first "To: " to the end of the line.
    const QByteArray recv =
        "[I] Mar 14 09:12:33 " + kReceived + " To: ann@koru.example, From: x@y.org";
    QTest::newRow("received") << recv << 3 << QByteArray("Mar 14") << LineKind::Received
                              << QByteArray("ann@koru.example")
                              << QByteArray("To: ann@koru.example, From: x@y.org");
    QTest::newRow("sent")
        << QByteArray(
               "[I] Apr 02 10:00:00 SMTP Client: Sent To: bob@x.org, From: carl@koru.example")
        << 4 << QByteArray("Apr 02") << LineKind::Sent << QByteArray("carl@koru.example")
        << QByteArray("To: bob@x.org, From: carl@koru.example");
    // The sent markers may come in either order; the address is everything after "From: " to the
    // end of the line.
    QTest::newRow("sent markers in other order")
        << QByteArray("[I] Apr 02 Sent To: a, SMTP Client: x From: me@here extra words") << 4
        << QByteArray("Apr 02") << LineKind::Sent << QByteArray("me@here extra words")
        << QByteArray("To: a, SMTP Client: x From: me@here extra words");
    // The month is still read from a lower-case tag, but the line is not counted.
    QTest::newRow("small [i]") << QByteArray("[i] Mar 14 " + kReceived + " To: a@b, x") << 3
                               << QByteArray("Mar 14") << LineKind::NotCounted << QByteArray()
                               << QByteArray();
    // The leading blank shifts the date: bytes four to nine are " Mar 1", and " Ma" is no month.
    QTest::newRow("blank before [I]")
        << QByteArray(" [I] Mar 14 " + kReceived + " To: a@b, x") << 0 << QByteArray(" Mar 1")
        << LineKind::NotCounted << QByteArray() << QByteArray();
    QTest::newRow("short line") << QByteArray("[I] Ma") << 0 << QByteArray("Ma")
                                << LineKind::NotCounted << QByteArray() << QByteArray();
    QTest::newRow("four characters") << QByteArray("[I] ") << 0 << QByteArray()
                                     << LineKind::NotCounted << QByteArray() << QByteArray();
    QTest::newRow("lower-case month")
        << QByteArray("[I] jan 01 nothing") << 0 << QByteArray("jan 01") << LineKind::NotCounted
        << QByteArray() << QByteArray();
    // With both markers the line counts as received, but its address is still taken after the
    // first "To: " (the one in "Sent To:"), up to the comma: "q".
    QTest::newRow("received beats sent")
        << QByteArray("[I] May 01 SMTP Client: Sent To: q, " + kReceived + " To: r@s, From: t") << 5
        << QByteArray("May 01") << LineKind::Received << QByteArray("q")
        << QByteArray("To: q, " + kReceived + " To: r@s, From: t");
    // Sent needs both "SMTP Client:" and "Sent To:"; one alone leaves the line uncounted.
    QTest::newRow("client without sent to")
        << QByteArray("[I] May 01 SMTP Client: connected, From: a") << 5 << QByteArray("May 01")
        << LineKind::NotCounted << QByteArray() << QByteArray();
    QTest::newRow("sent to without client")
        << QByteArray("[I] May 01 Sent To: x, From: a") << 5 << QByteArray("May 01")
        << LineKind::NotCounted << QByteArray() << QByteArray();
    QTest::newRow("address keeps blanks")
        << QByteArray("[I] Jun 09 " + kReceived + " To:  two words ,x") << 6 << QByteArray("Jun 09")
        << LineKind::Received << QByteArray(" two words ") << QByteArray("To:  two words ,x");
    QTest::newRow("comma right behind To: gives empty address")
        << QByteArray("[I] Jun 09 " + kReceived + " To: ,x") << 6 << QByteArray("Jun 09")
        << LineKind::Received << QByteArray("") << QByteArray("To: ,x");
    QTest::newRow("sent: first To: is the end of Sent To:")
        << QByteArray("[I] Jul 01 SMTP Client: Sent To: z@q, From: me") << 7 << QByteArray("Jul 01")
        << LineKind::Sent << QByteArray("me") << QByteArray("To: z@q, From: me");
    // A line with a known marker but no readable address is Skipped, not NotCounted.
    QTest::newRow("received without To: is skipped")
        << QByteArray("[I] Jun 09 " + kReceived + " nobody") << 6 << QByteArray("Jun 09")
        << LineKind::Skipped << QByteArray() << QByteArray();
    QTest::newRow("received without comma is skipped")
        << QByteArray("[I] Jun 09 " + kReceived + " To: a@b") << 6 << QByteArray("Jun 09")
        << LineKind::Skipped << QByteArray() << QByteArray();
    QTest::newRow("sent without From: is skipped")
        << QByteArray("[I] Jun 09 SMTP Client: Sent To: a") << 6 << QByteArray("Jun 09")
        << LineKind::Skipped << QByteArray() << QByteArray();
    // "Sent To:x" has no "To: " followed by a blank, so currentText is empty, yet From: still
    // gives the address.
    QTest::newRow("sent without To: counts with empty text")
        << QByteArray("[I] Jun 09 SMTP Client: Sent To:x From: me") << 6 << QByteArray("Jun 09")
        << LineKind::Sent << QByteArray("me") << QByteArray();
    QTest::newRow("other [I] line")
        << QByteArray("[I] Aug 01 POP3 Server: To: a, b") << 8 << QByteArray("Aug 01")
        << LineKind::NotCounted << QByteArray() << QByteArray();
    // An address of exactly kMaxAddressBytes counts; one byte more makes the line Skipped, for
    // both kinds.
    const QByteArray longest(kMaxAddressBytes, 'a');
    QTest::newRow("received address at the limit counts")
        << QByteArray("[I] Jun 09 " + kReceived + " To: " + longest + ",x") << 6
        << QByteArray("Jun 09") << LineKind::Received << longest << "To: " + longest + ",x";
    QTest::newRow("received address over the limit is skipped")
        << QByteArray("[I] Jun 09 " + kReceived + " To: " + longest + "b,x") << 6
        << QByteArray("Jun 09") << LineKind::Skipped << QByteArray() << QByteArray();
    QTest::newRow("sent address at the limit counts")
        << QByteArray("[I] Jun 09 SMTP Client: Sent To: x, From: " + longest) << 6
        << QByteArray("Jun 09") << LineKind::Sent << longest << "To: x, From: " + longest;
    QTest::newRow("sent address over the limit is skipped")
        << QByteArray("[I] Jun 09 SMTP Client: Sent To: x, From: " + longest + "b") << 6
        << QByteArray("Jun 09") << LineKind::Skipped << QByteArray() << QByteArray();
    // NUL bytes inside the date area and the address are kept as ordinary bytes.
    const QByteArray nul(1, '\0');
    QTest::newRow("NUL bytes") << ("[I] Sep 03 " + nul + nul + " " + kReceived + " To: n" + nul +
                                   "l@x, y")
                               << 9 << QByteArray("Sep 03") << LineKind::Received
                               << QByteArray("n\0l@x", 5) << QByteArray("To: n\0l@x, y", 12);
}

void TestLogLine::readLine() {
    QFETCH(QByteArray, line);
    QFETCH(int, month);
    QFETCH(QByteArray, dateText);
    QFETCH(LineKind, kind);
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, currentText);
    const LogLine parsed = ReadLogLine(view(line));
    QCOMPARE(int(parsed.month), month);
    QCOMPARE(bytes(parsed.dateText), dateText);
    QCOMPARE(parsed.kind, kind);
    QCOMPARE(bytes(parsed.address), address);
    QCOMPARE(bytes(parsed.currentText), currentText);

    // A line too long for the reader's buffer comes in pieces, cut anywhere: the same reading.
    for (const qsizetype size : {1, 2, 5, 64}) {
        // The first ten bytes, "[I] Mar 14" in the first row, go in one piece; the rest is cut
        // into pieces of 1, 2, 5 or 64 bytes, which split markers and addresses at every offset.
        LongLineScan scan;
        scan.add(view(line.left(10)));
        for (qsizetype at = 10; at < line.size(); at += size)
            scan.add(view(line.mid(at, size)));
        // The result holds its own strings, as the pieces it was fed are gone by now.
        const LongLineScan::Result streamed = scan.finish();
        QCOMPARE(int(streamed.month), month);
        QCOMPARE(QByteArray::fromStdString(streamed.dateText), dateText);
        QCOMPARE(streamed.kind, kind);
        QCOMPARE(QByteArray::fromStdString(streamed.address), address);
        QCOMPARE(QByteArray::fromStdString(streamed.currentText), currentText);
    }
}

// LF, CR LF and a lone CR each end a line; a last line without an end still counts, a final CR
// adds no empty line, and an empty file gives none.
void TestLogLine::readerSplitsLines_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::newRow("LF") << QByteArray("a\nb\n") << QList<QByteArray>{"a", "b"};
    QTest::newRow("CRLF") << QByteArray("a\r\nb\r\n") << QList<QByteArray>{"a", "b"};
    QTest::newRow("CR only") << QByteArray("a\rb\rc") << QList<QByteArray>{"a", "b", "c"};
    QTest::newRow("mixed") << QByteArray("a\r\nb\rc\nd") << QList<QByteArray>{"a", "b", "c", "d"};
    // "\n" ends an empty line and "\r\n" another: a, "", "", b.
    QTest::newRow("empty lines kept")
        << QByteArray("a\n\n\r\nb") << QList<QByteArray>{"a", "", "", "b"};
    QTest::newRow("no final line end") << QByteArray("only") << QList<QByteArray>{"only"};
    QTest::newRow("final CR") << QByteArray("x\r") << QList<QByteArray>{"x"};
    QTest::newRow("empty file") << QByteArray() << QList<QByteArray>{};
    const QByteArray longLine(5 << 20, 'q');  // longer than one read block
    QTest::newRow("5 MB line") << (longLine + "\nz") << QList<QByteArray>{longLine, "z"};
    // The CR is byte 4 MiB − 1 and the LF byte 4 MiB, so a block edge at 4 MiB separates them and
    // the pair must still end only one line.
    QTest::newRow("CR LF across blocks") << (QByteArray((4 << 20) - 1, 'w') + "\r\nv")
                                         << QList<QByteArray>{QByteArray((4 << 20) - 1, 'w'), "v"};
    // The reads after the first 64 KB take 256 KB behind the unfinished line: here a CR is the
    // last byte of the first read and of the second.
    const QByteArray first((64 << 10) - 1, 'w');
    // The first read ends at byte 65535, the CR after first; the second, of 262144 bytes from
    // 65536, ends at 327679, which is the CR after the LF and second's 262142 bytes.
    const QByteArray second((256 << 10) - 2, 'x');
    QTest::newRow("CR LF across reads")
        << (first + "\r\n" + second + "\r\nv") << QList<QByteArray>{first, second, "v"};
    // What a crash can leave in a log: a long run of NUL bytes without a line end.
    const QByteArray nul(20 << 20, '\0');
    // With no line end anywhere, all 20 MB come back as one line in pieces.
    QTest::newRow("20 MB of NUL bytes") << nul << QList<QByteArray>{nul};
    // After "\r\n" the final lone CR ends one empty line.
    QTest::newRow("long lines with CR ends")
        << (longLine + "\r" + longLine + "\r\n\r") << QList<QByteArray>{longLine, longLine, ""};
}

void TestLogLine::readerSplitsLines() {
    QFETCH(QByteArray, content);
    QFETCH(QList<QByteArray>, lines);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mail.log"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    LogReader reader;
    QString error;
    QVERIFY(reader.open(path, &error));
    QCOMPARE(reader.size(), qint64(content.size()));
    for (int pass = 0; pass < 2; ++pass) {  // a rewind reads the same lines again
        // A line too long for the buffer comes in pieces; the buffer never grows for it.
        QList<QByteArray> got;
        std::string_view line;
        QByteArray pieces;
        while (reader.next(&line)) {
            pieces += bytes(line);
            // Each piece of a long line is at most one buffer.
            QVERIFY(!reader.inLongLine() || line.size() <= LogReader::kBufferSize);
            if (reader.lineEnded()) {
                got << pieces;
                pieces.clear();
            }
        }
        // At the end of the file the last line has been reported as ended even without a line end,
        // so nothing is left over.
        QVERIFY(pieces.isEmpty());
        QVERIFY(reader.bufferCapacity() <= LogReader::kBufferSize);
        QCOMPARE(got, lines);
        QCOMPARE(reader.position(), qint64(content.size()));
        // The second pass must match the first after rewind.
        QVERIFY(reader.rewind(&error));
    }
}

// The expected result is QByteArray::isValidUtf8 on the whole text, so only splitting can make the
// two disagree.
void TestLogLine::utf8CheckAcrossPieces_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("ASCII") << QByteArray("plain text");
    QTest::newRow("two to four bytes")
        << QByteArray("j\xc3\xb6rg \xe2\x82\xac \xf0\x9f\x98\x80 end");
    QTest::newRow("Latin-1") << QByteArray("j\xf6rg@x");
    QTest::newRow("overlong") << QByteArray(
        "a\xc0\xaf"
        "b");
    QTest::newRow("surrogate") << QByteArray(
        "a\xed\xa0\x80"
        "b");
    // Each piece on its own is fine; only the check at the end sees the unfinished sequence.
    QTest::newRow("cut at the end") << QByteArray("abc\xe2\x82");
    QTest::newRow("lone continuation") << QByteArray(
        "abc\x82"
        "def");
}

// Pieces of 1, 2 and 3 bytes cut every multi-byte sequence at each inner position, so Utf8Check
// must carry a started sequence from one add to the next; 100 keeps each text whole.
void TestLogLine::utf8CheckAcrossPieces() {
    QFETCH(QByteArray, text);
    for (const qsizetype size : {1, 2, 3, 100}) {
        Utf8Check check;
        for (qsizetype at = 0; at < text.size(); at += size)
            check.add(view(text.mid(at, size)));
        QCOMPARE(check.valid(), text.isValidUtf8());
    }
}

// CR LF lines throughout, with one CR alone at each place in turn, near and across the edges of
// the sixteen-byte blocks the search looks at; a CR LF split over two blocks is no lone CR.
// The files of /proc report size 0 and still hold text: they are read as a pipe is.
void TestLogLine::fileOfSizeZeroIsReadToItsEnd() {
    QFile status(QStringLiteral("/proc/self/status"));
    QVERIFY(status.open(QIODevice::ReadOnly));
    // Size 0 is what makes this test meaningful: the reader must not stop at the reported size.
    QCOMPARE(status.size(), qint64(0));
    LogReader reader;
    QString error;
    QVERIFY2(reader.open(status.fileName(), &error), qPrintable(error));
    std::string_view line;
    QVERIFY(reader.next(&line));
    QVERIFY(bytes(line).startsWith("Name:"));
    int lines = 1;
    while (reader.next(&line))
        ++lines;
    QVERIFY(lines > 5);
    QCOMPARE(reader.error(), QString());
}

void TestLogLine::loneCrFoundAtEveryPlace() {
    QByteArray text;
    // The text grows to 76 bytes (5, 15, 22, 36, 51, 68, 76); the x runs of 0, 5, 2, 9, 10, 12 and
    // 3 bytes move each CR LF to a different offset.
    while (text.size() < 70)
        text += "abc\r\n" + QByteArray(text.size() % 13, 'x');
    auto search = [](const QByteArray& bytes) {
        const char* found = FindLoneCr(bytes.constData(), bytes.constData() + bytes.size());
        return found ? qsizetype(found - bytes.constData()) : qsizetype(-1);
    };
    QCOMPARE(search(text), qsizetype(-1));
    QCOMPARE(search(text + '\r'), text.size());  // the next byte is not known yet
    for (qsizetype at = 0; at < text.size(); ++at) {
        QByteArray lone = text;
        // The text has no lone CR, and the byte before each LF is a CR, so the new CR, or the CR
        // that lost its LF, is the first lone one.
        if (text[at] == '\n') {
            lone[at] = 'y';  // the CR of this CR LF loses its LF
            QCOMPARE(search(lone), at - 1);
        } else if (text[at] != '\r') {
            lone[at] = '\r';
            QCOMPARE(search(lone), at);
        }
    }
}

void TestLogLine::addressTableIgnoresCaseAndKeepsFirstSpelling() {
    AddressTable table;
    // All three spellings fold to one entry that keeps the first one: in 2, out 1.
    table.add("Ann.Lee@Koru.Example", 1, 0);
    table.add("ann.lee@koru.example", 1, 0);
    table.add("ANN.LEE@KORU.EXAMPLE", 0, 1);
    table.add("ann.lee@koru.example2", 1, 0);
    table.add("Ärger@x", 1, 0);
    table.add("ärger@x", 1, 0);     // only ASCII letters fold, as in the database
    for (int i = 0; i < 5000; ++i)  // forces the table to grow several times
        table.add("user" + std::to_string(i) + "@x", 0, 1);
    using namespace std::string_view_literals;
    // Matching A\0B folds into the entry for a\0b.
    table.add("a\0b@x"sv, 1, 0);  // a NUL byte is a byte like any other
    table.add("a\0c@x"sv, 1, 0);
    table.add("A\0B@X"sv, 0, 1);
    table.add(std::string(300000, 'L'), 1, 0);  // longer than a block
    table.add("after.long@x", 1, 0);
    // 1 + 1 + 2 + 5000 + 2 + 1 + 1 = 5008: the case variants and A\0B add no entries.
    QCOMPARE(table.size(), size_t(5008));
    std::vector<std::string> firstMet;
    table.forEach([&firstMet](AddressTable::Handle, std::string_view a) {
        if (firstMet.size() < 2)
            firstMet.emplace_back(a);
    });
    QCOMPARE(firstMet[0], std::string("Ann.Lee@Koru.Example"));
    QCOMPARE(table.countsOf("ann.lee@KORU.example").in, int64_t(2));
    QCOMPARE(table.countsOf("ann.lee@KORU.example").out, int64_t(1));
    QCOMPARE(table.countsOf("USER4999@X").out, int64_t(1));
    QCOMPARE(table.countsOf("a\0b@X"sv).in, int64_t(1));
    QCOMPARE(table.countsOf("a\0b@X"sv).out, int64_t(1));
    QCOMPARE(table.countsOf("A\0C@x"sv).in, int64_t(1));
    QCOMPARE(table.countsOf(std::string(300000, 'l')).in, int64_t(1));
    QCOMPARE(table.countsOf("AFTER.LONG@X").in, int64_t(1));
    // Lookups by countsOf add nothing.
    QCOMPARE(table.size(), size_t(5008));
    QVERIFY(AddressTable::sameAddress("abcdefghiJKL", "ABCDEFGHIjkl"));
    // '[' and '{' differ only by the bit that separates upper from lower case letters, yet they
    // are not letters and must not match.
    QVERIFY(!AddressTable::sameAddress("abcdefgh[", "abcdefgh{"));
    QCOMPARE(AddressTable::hash("MiXeD.Case@Host"), AddressTable::hash("mixed.case@host"));
}

// A log built so that many addresses share one hash would make the address table a list and
// counting quadratic. The hash depends on a seed drawn per process, and no difference between
// two addresses passes a step of it unchanged whatever the seed: under a multiply-and-shift step
// the pair below (the top bit of one word flipped, and of the next word the two bits that flip
// then reaches) collides for every seed.
void TestLogLine::addressHashCannotBeForeseen() {
    QVERIFY(AddressTable::hash("a@x", 1) != AddressTable::hash("a@x", 2));
    std::string a = "1111111122222222@x.example";
    std::string b = a;
    b[7] = static_cast<char>(b[7] ^ 0x80);
    b[11] = static_cast<char>(b[11] ^ 0x80);
    b[15] = static_cast<char>(b[15] ^ 0x80);
    // g_hashSeed is the seed in use in this process, checked beside fixed ones, zero among them.
    for (const uint64_t seed : {uint64_t(0), uint64_t(1), uint64_t(0x1234567890abcdef), g_hashSeed})
        QVERIFY(AddressTable::hash(a, seed) != AddressTable::hash(b, seed));
}

void TestLogLine::addressTableSortsAsTheIndexDoes() {
    using namespace std::string_view_literals;
    // Folded bytes, then length; prefixes tie beyond the first twelve bytes.
    const std::vector<std::string_view> ordered = {""sv,
                                                   "["sv,
                                                   "a"sv,
                                                   "a\0"sv,
                                                   "a\0b"sv,
                                                   "A\0C"sv,
                                                   "Ab"sv,
                                                   "abcdefghijklMN"sv,
                                                   "ABCDEFGHIJKLmo"sv,
                                                   "abcdefghijklmo.x"sv,
                                                   "b"sv,
                                                   "Z"sv,
                                                   "zz"sv,
                                                   "\xc3\xa4"sv};
    AddressTable one, other;
    // Added backwards and split by odd and even index, so each table must sort, and the merge
    // needs compare across two tables.
    for (size_t i = ordered.size(); i-- > 0;)
        (i % 2 ? one : other).add(ordered[i], 1, 0);
    const auto a = one.sortedKeys();
    const auto b = other.sortedKeys();
    std::vector<std::string> merged;
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        // Ties go to other; none occur, as the list has no two equal addresses.
        const bool fromOne =
            j == b.size() || (i < a.size() && AddressTable::compare(a[i], one, b[j], other) < 0);
        // A handle is only turned back into an address by the table it came from.
        merged.emplace_back(fromOne ? one.address(a[i++].handle) : other.address(b[j++].handle));
    }
    QCOMPARE(merged.size(), ordered.size());
    for (size_t k = 0; k < ordered.size(); ++k)
        QCOMPARE(merged[k], std::string(ordered[k]));
}

// An address's counts of the months before its latest are kept aside: they must stay apart by
// month whichever way the lines come, back to an earlier month too, and the lines before a part
// of a log knew its month (month 0) must join that month's counts, wherever they are.
void TestLogLine::addressTableKeepsEachMonthApart() {
    AddressTable table;
    // Arguments: address, its hash, month, in, out.
    table.addInMonth("a@x", AddressTable::hash("a@x"), 0, 1, 0);  // before the month is known
    table.addInMonth("b@x", AddressTable::hash("b@x"), 0, 0, 1);
    table.addInMonth("A@x", AddressTable::hash("A@x"), 3, 1, 0);
    table.addInMonth("a@x", AddressTable::hash("a@x"), 4, 2, 0);
    table.addInMonth("a@X", AddressTable::hash("a@X"), 3, 4, 1);  // back to March
    table.addInMonth("a@x", AddressTable::hash("a@x"), 5, 8, 0);
    table.addInMonth("b@x", AddressTable::hash("b@x"), 4, 0, 2);
    // For a@x, March gets 1 from month 0, 1 from A@x and 4 from a@X: 6 in; all months give 1 + 1 +
    // 2 + 4 + 8 = 16.
    table.relabelMonth0(3);
    QCOMPARE(table.countsOf("a@x", 3).in, int64_t(1 + 1 + 4));
    QCOMPARE(table.countsOf("a@x", 3).out, int64_t(1));
    QCOMPARE(table.countsOf("a@x", 4).in, int64_t(2));
    QCOMPARE(table.countsOf("a@x", 5).in, int64_t(8));
    // Nothing is left under month 0 after the relabel.
    QCOMPARE(table.countsOf("a@x", 0).in, int64_t(0));
    QCOMPARE(table.countsOf("a@x").in, int64_t(16));
    QCOMPARE(table.countsOf("b@x", 3).out, int64_t(1));  // month 0 had no March to join
    QCOMPARE(table.countsOf("b@x", 4).out, int64_t(2));
    QCOMPARE(table.countsOf("b@x").out, int64_t(3));
    for (const char* address : {"a@x", "b@x"}) {
        std::vector<short> months;
        table.forEach([&](AddressTable::Handle handle, std::string_view a) {
            if (a == address)
                table.forEachMonth(handle, [&months](short m, const AddressTable::Counts&) {
                    months.push_back(m);
                });
        });
        QCOMPARE(months, (std::string_view(address) == "a@x" ? std::vector<short>{3, 4, 5}
                                                             : std::vector<short>{3, 4}));
    }
}

void TestLogLine::addressTableCountsPast32Bits() {
    // A record holds 32-bit counts: what passes 2^32 must carry over exactly, never wrap.
    constexpr int64_t k32 = int64_t(1) << 32;
    AddressTable table;
    // Three single additions give in k32 − 2 + 3 = k32 + 1 and out k32 − 1 + 3 = k32 + 2.
    table.add("big@x", k32 - 2, k32 - 1);
    table.add("other@x", 5, 0);
    for (int i = 0; i < 3; ++i)  // one at a time across the boundary, as lines are counted
        table.add("BIG@x", 1, 1);
    QCOMPARE(table.countsOf("big@x").in, k32 + 1);
    QCOMPARE(table.countsOf("big@x").out, k32 + 2);
    // Then in becomes k32 + 1 + 3·k32 + 7 = 4·k32 + 8.
    table.add("big@X", 3 * k32 + 7, 0);  // a whole later half's count at once
    QCOMPARE(table.countsOf("big@x").in, 4 * k32 + 8);
    QCOMPARE(table.countsOf("big@x").out, k32 + 2);
    QCOMPARE(table.countsOf("other@x").in, int64_t(5));
    QCOMPARE(table.countsOf("other@x").out, int64_t(0));
    // The write at the end reads the counts by handle, after the slots are gone.
    const std::vector<AddressTable::SortKey> keys = table.sortedKeys();
    // "big@x" sorts before "other@x", and the first spelling is kept.
    QCOMPARE(table.address(keys[0].handle), std::string_view("big@x"));
    QCOMPARE(table.counts(keys[0].handle).in, 4 * k32 + 8);
    QCOMPARE(table.counts(keys[0].handle).out, k32 + 2);
    QCOMPARE(table.counts(keys[1].handle).in, int64_t(5));
}

void TestLogLine::tallyCountsEveryAddressAcrossRefills() {
    // Several buffers' worth of lines, so that addresses still waiting to be counted meet buffer
    // refills, a long line, Latin-1 lines and pauses.
    QByteArray log;
    std::map<std::string, std::pair<int64_t, int64_t>> expected;  // folded address: in, out
    for (int i = 0; i < 150000; ++i) {
        // Multiplying by 7919 modulo 30011 scatters the addresses, so the same one comes back at
        // varying distances.
        std::string who = "user" + std::to_string((i * 7919) % 30011) + "@koru.example";
        // Every fifth line capitalises the address; the expected key folds ASCII case as the table
        // does.
        if (i % 5 == 0)
            who[0] = 'U';
        std::string folded = who;
        for (char& c : folded)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (i % 3 == 0) {
            log += "[I] Oct 01 10:00:00 SMTP Client: Sent To: x@r.example, From: ";
            log += who.c_str();
            log += "\n";
            ++expected[folded].second;
        } else {
            log += "[I] Oct 01 10:00:00 SMTP Server: New mail posted to POP3 folder. To: ";
            log += who.c_str();
            log += ", From: x@r.example\n";
            ++expected[folded].first;
        }
        // Four long lines of 3 MB, at i = 0, 40000, 80000 and 120000.
        if (i % 40000 == 0)
            log += "[I] Oct 01 note " + QByteArray(3 << 20, 'n') + "\n";
        if (i % 9000 == 0) {
            log += "[I] Oct 01 SMTP Server: New mail posted to POP3 folder. To: J\xf6rg@k, x\n";
            log += "[I] Oct 01 SMTP Client: Sent To: x@r.example, From: m\xfcller@k\n";
            // The Latin-1 addresses are expected back as UTF-8, in lower case.
            ++expected["j\xc3\xb6rg@k"].first;
            ++expected["m\xc3\xbcller@k"].second;
        }
    }
    // Far more than one buffer, so the tally meets several refills.
    QVERIFY(log.size() > 4 * qsizetype(LogReader::kBufferSize));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mail.log"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(log), log.size());
    file.close();

    LogReader reader;
    QString error;
    QVERIFY(reader.open(path, &error));
    ChunkTally tally;
    int checks = 0;
    // The callback answers false on every third call (3, 6, 9, …), and TallyLines is called again
    // for as long as it returns false, so counting must resume exactly where it stopped.
    while (!TallyLines(reader, tally, [&checks] { return ++checks % 3 != 0; })) {
    }
    QVERIFY(tally.error.isEmpty());
    // Equal sizes plus equal counts for each expected key leave no extra and no missing address.
    QCOMPARE(tally.users.size(), expected.size());
    for (const auto& [address, counts] : expected) {
        QCOMPARE(tally.users.countsOf(address).in, counts.first);
        QCOMPARE(tally.users.countsOf(address).out, counts.second);
    }
}

QTEST_GUILESS_MAIN(TestLogLine)
#include "tst_logline.moc"
