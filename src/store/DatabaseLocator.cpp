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
    // The file the user picked is the one meant, even where the data folder holds one.
    if (picked && !picked->isEmpty() && QFileInfo(*picked).isFile())
        return QFileInfo(*picked).absoluteFilePath();
    if (FileExists(modShared::kStatsDbName))
        return modShared::kStatsDbName;
    return std::nullopt;
}
