#include "reports/ReportOutput.h"

#include "ground/Fonts.h"
#include "ground/SafeWrite.h"
#include "ground/modShared.h"

#include <QDir>
#include <QPagedPaintDevice>
#include <QTextDocument>

QByteArray ReportFileBytes(const QString& text) {
    return (text + modShared::CrLf).toUtf8();
}

bool WriteReportFile(const QString& path, const QString& text, QString* error) {
    QString reason;
    if (!WriteFileWhole(path, ReportFileBytes(text), &reason)) {
        *error = QObject::tr("Cannot save the report to \"%1\": %2.")
                     .arg(QDir::toNativeSeparators(path), reason);
        return false;
    }
    return true;
}

void SaveReport(UiPort& port, const QString& programDir, const QString& text,
                QString& dialogFileName) {
    FileDialogRequest request;
    request.title = kSaveReportTitle;
    request.filter = kSaveReportFilter;
    request.defaultSuffix = kSaveReportSuffix;
    request.directory = programDir;
    request.fileName = dialogFileName;
    const std::optional<QString> chosen = port.saveFileName(request);
    if (!chosen || chosen->isEmpty())
        return;
    dialogFileName = *chosen;
    QString error;
    if (!WriteReportFile(*chosen, text, &error))
        port.message(error, MsgStyle::Critical, QStringLiteral("Error"));
}

bool RenderTextPages(QPagedPaintDevice& device, const QString& text, QString* error) {
    QTextDocument document;
    document.setDefaultFont(Fonts::courier(9.75));
    QString plain = text;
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
