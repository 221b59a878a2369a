#include "store/DatabaseLocator.h"

#include "ground/UiPort.h"
#include "ground/modShared.h"
#include "store/DataFolder.h"
#include "store/FileExists.h"

#include <QFileInfo>

std::optional<QString> LocateStatsDb(UiPort& port, const QString& programDir) {
    if (FileExists(modShared::kStatsDbName))
        return modShared::kStatsDbName;

    FileDialogRequest request;
    request.filter = kSelectCorvanaFilter;
    const std::optional<QString> picked = port.openFileName(request);

    EnterDataFolder(programDir);
    if (FileExists(modShared::kStatsDbName))
        return modShared::kStatsDbName;
    if (picked && !picked->isEmpty() && QFileInfo(*picked).isFile())
        return QFileInfo(*picked).absoluteFilePath();
    return std::nullopt;
}
