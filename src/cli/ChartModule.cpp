#include "cli/ChartModule.h"

#include <QFileInfo>
#include <QLibrary>

void* ChartModule::resolve(const char* name, QString* error) {
    // Beside the program as installed or built, never from the current folder or a search path.
    const QString programDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    static QLibrary module;
    if (!module.isLoaded()) {
        module.setFileName(programDir + QStringLiteral("/" CORVANA_CHART_MODULE));
        if (!module.load()) {
            *error = QStringLiteral("Cannot load the chart drawing module: %1")
                         .arg(module.errorString());
            return nullptr;
        }
    }
    void* function = reinterpret_cast<void*>(module.resolve(name));
    if (!function)
        *error = QStringLiteral("The chart drawing module lacks %1: %2")
                     .arg(QString::fromLatin1(name), module.errorString());
    return function;
}
