// Printing lays text out with fonts, which takes a GUI application object, though no window.
#include "reports/ReportOutput.h"
#include "reports/ReportPrint.h"
#include "reports/TopReport.h"
#include "support/FakePort.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Each test method builds its own FakePort and prints into this test object's temporary folder.
class TestReportPrint : public QObject {
    Q_OBJECT

private slots:
    void printGoesToPdf();

private:
    // Made when the test object is built and kept for its whole life; the PDF is written here.
    std::unique_ptr<QTemporaryDir> m_dir = std::make_unique<QTemporaryDir>();
};

// Names go u0@k, u1@k, … with values falling from 1000, so row 99 is u99@k with 901.
static std::vector<TopRow> rows(int count) {
    std::vector<TopRow> result;
    for (int i = 0; i < count; ++i)
        result.push_back({QStringLiteral("u%1@k").arg(i), double(1000 - i)});
    return result;
}

void TestReportPrint::printGoesToPdf() {
    // The check reads the PDF back as text, so it cannot run without this tool.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    FakePort port;
    port.printers = 1;
    port.pdfPath = m_dir->filePath(QStringLiteral("report.pdf"));
    const QString text =
        BuildReportText(QStringLiteral("TOP 100 Message Receivers TOTAL"), rows(100));
    PrintReport(port, text);
    QVERIFY(port.messages.empty());
    QCOMPARE(port.printedJobs.size(), 1);

    QProcess convert;
    // -layout keeps the line's spacing, and "-" sends the text to standard output.
    convert.start(pdftotext, {QStringLiteral("-layout"), port.pdfPath, QStringLiteral("-")});
    QVERIFY(convert.waitForFinished());
    const QString printed = QString::fromUtf8(convert.readAllStandardOutput());
    QVERIFY2(printed.contains(QStringLiteral("TOP 100 Message Receivers TOTAL")),
             qPrintable(printed.left(300)));
    QVERIFY(printed.contains(QStringLiteral("  1. u0@k (1000)")));
    QVERIFY(printed.contains(QStringLiteral("100. u99@k (901)")));
    // pdftotext ends each page with a form feed, so two of them mean at least two pages.
    QVERIFY2(printed.count(QLatin1Char('\f')) >= 2, "a full report takes more than one page");
}

QTEST_MAIN(TestReportPrint)
#include "tst_reportprint.moc"
