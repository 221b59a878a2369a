#include "app/ui/MainWindow.h"
#include "ground/Fonts.h"
#include "ground/OpenFileLimit.h"
#include "ground/ui/QtWindowPort.h"
#include "store/DataFolder.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>

#include <cstdio>

namespace {

// The database the session is to use, as corvana-cli takes it: --db FILE, or FILE as the one
// argument. Empty when none is given; false (with a message) when the arguments are wrong.
bool databaseArgument(const QApplication& app, QString* database, QString* error) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QApplication::translate(
        "main", "Counts the messages of a mail server's log and shows the counts."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption db(
        QStringLiteral("db"),
        QApplication::translate("main", "The statistics database for the whole session."),
        QStringLiteral("FILE"));
    parser.addOption(db);
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QApplication::translate("main", "The statistics database."),
                                 QStringLiteral("[FILE]"));
    parser.process(app);
    const QStringList rest = parser.positionalArguments();
    if (rest.size() > 1 || (parser.isSet(db) && !rest.isEmpty())) {
        *error = QApplication::translate("main", "Give one statistics database, not several.");
        return false;
    }
    *database = parser.isSet(db) ? parser.value(db) : rest.value(0);
    if (!database->isEmpty() && !QFileInfo(*database).isFile()) {
        *error = QApplication::translate("main",
                                         "The statistics database \"%1\" does not exist; make "
                                         "it with: corvana-cli --db \"%1\" init")
                     .arg(*database);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    RaiseOpenFileLimit();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvana"));
    QApplication::setApplicationVersion(QStringLiteral(CORVANA_VERSION));
    // Lets the desktop match the windows to the menu entry and its icon; on X11 the menu entry
    // names the windows' class, "Corvana", as its StartupWMClass.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.corvana.Corvana"));
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/icons/corvana-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    QString database, error;
    if (!databaseArgument(app, &database, &error)) {
        std::fprintf(stderr, "corvana: %s\n", qPrintable(error));
        // Started from a menu or a launcher, nobody reads standard error: a window says it too,
        // wherever there is a screen to show it on.
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QtWindowPort().message(error, MsgStyle::Critical, QStringLiteral("Corvana"));
        return 2;
    }
    Fonts::applyProgramFont();
    QtWindowPort port;
    MainWindow window(port, ProgramDataFolder(QApplication::applicationDirPath()), database);
    port.setParent(&window);
    window.show();
    return app.exec();
}
