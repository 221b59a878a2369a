#pragma once

#include "ground/modShared.h"

#include <QString>

class UiPort;

inline const QString kSelectMailLogTitle = QStringLiteral("Select Mail Log");
// Rotated logs (mail.log.1, mail.log.2.gz, mail.log-20240101, maillog) are read as well,
// compressed or not; the second filter shows them together with the live log.
inline const QString kSelectMailLogFilter = QStringLiteral(
    "Log Files (*.log)|*.log|"
    "Mail Logs, Rotated and Compressed (*.log;*.log.*;*.log-*;maillog*;*.gz;*.bz2;*.xz;*.zst)|"
    "*.log;*.log.*;*.log-*;maillog*;*.gz;*.bz2;*.xz;*.zst|All Files (*.*)|*.*");

// The select-log dialog keeps the name it last held between showings.
struct SelectLogDialogState {
    QString fileName;
};

// File > Open: lets the user pick the log. A cancel keeps LogFileName. The caller then enables
// the process window's Start button, whatever the answer.
void SelectLog(UiPort& port, SharedGlobals& globals, SelectLogDialogState& dialog);

// Process: true when the process window is to be shown. When the log is missing the user is
// asked for it (a cancel keeps the name), and the program's data folder becomes the current folder.
bool PrepareProcess(UiPort& port, SharedGlobals& globals, SelectLogDialogState& dialog,
                    const QString& programDir);
