#pragma once

#include <QString>

// Whether a printer queue takes jobs, from the answer of "lpstat -a QUEUE": false, with the
// reason in *error, when it says the queue is not accepting them.
bool LpstatSaysAccepting(const QString& queue, const QString& lpstatOutput, QString* error);

// Asks the print system whether the queue takes jobs; a system that cannot be asked is taken
// to accept them.
bool PrinterQueueAccepts(const QString& queue, QString* error);
