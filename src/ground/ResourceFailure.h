#pragma once

#include <QObject>
#include <QString>

#include <exception>
#include <new>

// What to say when the system refuses memory or a thread (or anything else throws): a log of
// millions of addresses on a small machine is a failure like any other, reported in words, the
// database left as it was.
inline QString ResourceFailureMessage(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return QObject::tr("There is not enough memory to go on.");
    return QObject::tr("Cannot go on: %1.").arg(QString::fromLocal8Bit(e.what()));
}
