#include "ground/ui/QtWindowPort.h"

#include "ground/FileFilter.h"
#include "ground/PrinterQueue.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

std::optional<QString> runFileDialog(QWidget* parent, const FileDialogRequest& request,
                                     QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent, request.title);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen && request.mustExist
                           ? QFileDialog::ExistingFile
                           : QFileDialog::AnyFile);
    dialog.setNameFilter(QtFileFilter(request.filter));
    QString suffix = request.defaultSuffix;
    suffix.remove(QLatin1Char('*')).remove(QLatin1Char('.'));
    if (!suffix.isEmpty())
        dialog.setDefaultSuffix(suffix);
    // Saving replaces a file of the same name without a question.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // Without a folder of its own the dialog would open in the last folder any dialog showed,
    // and carry a preset name there; a name without a folder is the current folder's.
    dialog.setDirectory(request.directory.isEmpty() ? QDir::currentPath() : request.directory);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.size() == 1)
            return chosen.constFirst();
        // The dialog takes several quoted names typed at once; each command here uses one file,
        // and taking the first alone would let the user think the others were used too.
        QMessageBox::warning(&dialog, request.title,
                             QObject::tr("Choose one file; %1 were given.").arg(chosen.size()));
    }
}

}  // namespace

QWidget* QtWindowPort::dialogParent() const {
    if (QWidget* active = QApplication::activeModalWidget())
        return active;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return m_parent;
}

MsgAnswer QtWindowPort::message(const QString& text, MsgStyle style, const QString& title) {
    QMessageBox box(dialogParent());
    box.setWindowTitle(title);
    box.setText(text);
    switch (style) {
        case MsgStyle::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
        case MsgStyle::Exclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case MsgStyle::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MsgStyle::YesNoCancel:
            box.setIcon(QMessageBox::Question);
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            box.setDefaultButton(QMessageBox::Yes);
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Yes:
            return MsgAnswer::Yes;
        case QMessageBox::No:
            return MsgAnswer::No;
        case QMessageBox::Cancel:
            return MsgAnswer::Cancel;
        default:
            return MsgAnswer::Ok;
    }
}

std::optional<QString> QtWindowPort::openFileName(const FileDialogRequest& request) {
    return runFileDialog(dialogParent(), request, QFileDialog::AcceptOpen);
}

std::optional<QString> QtWindowPort::saveFileName(const FileDialogRequest& request) {
    return runFileDialog(dialogParent(), request, QFileDialog::AcceptSave);
}

void QtWindowPort::beep() {
    QApplication::beep();
}

void QtWindowPort::setBusyPointer(bool busy) {
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
}

int QtWindowPort::printerCount() {
    return QPrinterInfo::availablePrinters().size();
}

bool QtWindowPort::print(const QString& jobName, const PageRenderer& render, QString* error) {
    QPrinter printer(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
    if (!printer.isValid()) {
        *error = QObject::tr("The default printer cannot be used.");
        return false;
    }
    printer.setDocName(jobName);
    // The print engine hands the job over without looking at the answer: a queue that refuses
    // jobs would swallow it without a word.
    if (!PrinterQueueAccepts(printer.printerName(), error))
        return false;
    if (!render(printer, error))
        return false;
    if (printer.printerState() == QPrinter::Error) {
        *error = QObject::tr("the printer reported an error.");
        return false;
    }
    return true;
}

void QtWindowPort::showModal(QDialog* window) {
    window->setWindowModality(Qt::ApplicationModal);
    window->exec();
}

void QtWindowPort::openWithDesktop(const QString& path, std::function<void(bool opened)> done) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // The desktop's launcher says by its exit status whether it found a viewer. Asked through
    // QDesktopServices, a launcher that started counts as success even when it then finds no
    // viewer (a bare window manager without a terminal for a console editor, say), and nothing
    // would open. The launcher is not waited for, nor ended with the program.
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (launcher.isEmpty()) {
        done(false);
        return;
    }
    auto* process = new QProcess;
    // A viewer that reads its standard input, a console editor started without a terminal,
    // finds it at its end instead of waiting for the program to write to it.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, done](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;  // the end comes with finished()
                         done(false);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [process, done](int code, QProcess::ExitStatus status) {
                         done(status == QProcess::NormalExit && code == 0);
                         process->deleteLater();
                     });
    process->start(launcher, {path});
#else
    done(QDesktopServices::openUrl(QUrl::fromLocalFile(path)));
#endif
}
