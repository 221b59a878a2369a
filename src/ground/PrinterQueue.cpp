/*
 * Asks lpstat whether a printer queue accepts jobs. PrinterQueueAccepts runs "lpstat -a QUEUE" and
 * passes its output to LpstatSaysAccepting, which returns false only for a line that names the
 * queue as not accepting requests. An empty queue name, no lpstat on the path, or no answer within
 * five seconds all count as accepting.
 */
#include "ground/PrinterQueue.h"

#include <QObject>
#include <QProcess>
#include <QStandardPaths>

bool LpstatSaysAccepting(const QString& queue, const QString& lpstatOutput, QString* error) {
    for (const QString& line : lpstatOutput.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        // Requiring a space after the name keeps queue "lp" from matching a line about "lp2".
        if (!trimmed.startsWith(queue + QLatin1Char(' ')))
            continue;
        if (trimmed.contains(QLatin1String(" not accepting requests"))) {
            *error = QObject::tr("the printer \"%1\" does not accept print jobs.").arg(queue);
            return false;
        }
    }
    return true;
}

bool PrinterQueueAccepts(const QString& queue, QString* error) {
    const QString lpstat = QStandardPaths::findExecutable(QStringLiteral("lpstat"));
    if (queue.isEmpty() || lpstat.isEmpty())
        return true;
    QProcess process;
    // The queue's name goes to the program as one argument, never through a shell.
    process.start(lpstat, {QStringLiteral("-a"), queue});
    if (!process.waitForFinished(5000))
        return true;
    return LpstatSaysAccepting(queue, QString::fromLocal8Bit(process.readAllStandardOutput()),
                               error);
}
