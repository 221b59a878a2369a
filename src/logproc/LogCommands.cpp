#include "logproc/LogCommands.h"

#include "ground/UiPort.h"
#include "store/DataFolder.h"
#include "store/FileExists.h"

namespace {

// A cancel keeps the current log name: the dialog may never have held one, and an empty
// name would hide a "mail.log" that lies in the program's folder.
QString askForLog(UiPort& port, SelectLogDialogState& dialog, const QString& current) {
    FileDialogRequest request;
    request.title = kSelectMailLogTitle;
    request.filter = kSelectMailLogFilter;
    request.fileName = dialog.fileName;
    // Any name is taken; whether the log is there is for Process and Start to find out.
    request.mustExist = false;
    if (const std::optional<QString> picked = port.openFileName(request)) {
        dialog.fileName = *picked;
        return *picked;
    }
    return current;
}

}  // namespace

void SelectLog(UiPort& port, SharedGlobals& globals, SelectLogDialogState& dialog) {
    dialog.fileName = globals.LogFileName;
    globals.LogFileName = askForLog(port, dialog, globals.LogFileName);
}

bool PrepareProcess(UiPort& port, SharedGlobals& globals, SelectLogDialogState& dialog,
                    const QString& programDir) {
    if (FileExists(globals.LogFileName))
        return true;
    globals.LogFileName = askForLog(port, dialog, globals.LogFileName);
    EnterDataFolder(programDir);
    return FileExists(globals.LogFileName);
}
