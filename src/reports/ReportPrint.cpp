/*
 * Prints report text through the port. PrintReport checks for a printer, then for text, and then
 * asks the port for one job. RenderTextPages lays out that job's pages in a 9.75-point Courier
 * font.
 */
#include "reports/ReportPrint.h"

#include "ground/Fonts.h"
#include "ground/modShared.h"

#include <QPagedPaintDevice>
#include <QTextDocument>

bool RenderTextPages(QPagedPaintDevice& device, const QString& text, QString* error) {
    QTextDocument document;
    document.setDefaultFont(Fonts::courier(9.75));
    QString plain = text;
    // CR LF becomes a single newline, so each report line is one paragraph; the newline appended
    // below ends the last line.
    plain.replace(modShared::CrLf, QStringLiteral("\n"));
    document.setPlainText(plain + QLatin1Char('\n'));
    document.print(&device);
    Q_UNUSED(error);
    return true;
}

void PrintReport(UiPort& port, const QString& text) {
    const QString title = kPrinterErrorTitle;
    if (port.printerCount() < 1) {
        port.message(kPrinterNotFound, MsgStyle::Critical, title);
        return;
    }
    if (text.isEmpty()) {
        port.message(
            QStringLiteral("Noting to print.") + modShared::CrLf + QStringLiteral("Print set on."),
            MsgStyle::Information, title);
        return;
    }
    QString error;
    // The lambda holds text by reference, so it is usable only while this call runs.
    const bool printed = port.print(
        QStringLiteral("Corvana report"),
        [&text](QPagedPaintDevice& device, QString* renderError) {
            return RenderTextPages(device, text, renderError);
        },
        &error);
    if (!printed)
        port.message(QObject::tr("The report could not be printed: %1").arg(error),
                     MsgStyle::Critical, title);
}
