#include "store/StatsDb.h"

#include <QDir>
#include <QFileInfo>

bool StatsDb::checkWritable(QString* error) const {
    // Asked of the file system rather than found out at the first write, which comes only after
    // a whole log has been read, and in the database engine's words.
    const QFileInfo file(m_path);
    const QString shown = shownPath(m_path);
    if (!file.isWritable()) {
        *error = QStringLiteral(
                     "The statistics database \"%1\" cannot be written: the file is "
                     "read-only.")
                     .arg(shown);
        return false;
    }
    // The engine keeps its journal beside the file a link leads to.
    const QString real = file.canonicalFilePath();
    const QString folder = real.isEmpty() ? file.absolutePath() : QFileInfo(real).absolutePath();
    if (!QFileInfo(folder).isWritable()) {
        *error = QStringLiteral(
                     "The statistics database \"%1\" cannot be written: its folder "
                     "\"%2\" is read-only, and every write keeps a journal file there.")
                     .arg(shown, QDir::toNativeSeparators(folder));
        return false;
    }
    return true;
}
