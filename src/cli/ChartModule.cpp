/*
 * Loads the chart drawing library on first demand and hands out its functions by name.
 * modulePlaces builds two candidate paths from the folder of the running executable. loadModule
 * tries them in order and stops at the first that exists, whether or not it then loads. resolve
 * keeps one library handle for the whole process, so later lookups reuse a module already loaded.
 */
#include "cli/ChartModule.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

namespace {

// Beside the program (a build tree, a copied folder), then where an install puts it; never from
// the current folder or a search path.
QStringList modulePlaces() {
    // canonicalPath follows the /proc/self/exe link, so the folder is the real executable's
    // wherever the program was started from.
    const QString programDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    return {programDir + QStringLiteral("/" CORVANA_CHART_MODULE_NAME),
            programDir + QStringLiteral("/" CORVANA_CHART_MODULE)};
}

bool loadModule(QLibrary& module, QString* error) {
    const QStringList places = modulePlaces();
    for (const QString& place : places) {
        if (!QFileInfo::exists(place))
            continue;
        module.setFileName(place);
        if (module.load())
            return true;
        *error =
            QStringLiteral("Cannot load the chart drawing module: %1").arg(module.errorString());
        // A module that exists but will not load ends the search; the second place is not tried.
        return false;
    }
    *error = QStringLiteral("Cannot find the chart drawing module: neither %1 nor %2 exists")
                 .arg(places[0], QDir::cleanPath(places[1]));
    return false;
}

}  // namespace

void* ChartModule::resolve(const char* name, QString* error) {
    // A failed load leaves this unloaded, so the next call tries the places again.
    static QLibrary module;
    if (!module.isLoaded() && !loadModule(module, error))
        return nullptr;
    void* function = reinterpret_cast<void*>(module.resolve(name));
    if (!function)
        *error = QStringLiteral("The chart drawing module lacks %1: %2")
                     .arg(QString::fromLatin1(name), module.errorString());
    return function;
}
