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

// Describes the program's arguments to parser; the option it gives back is --db.
QCommandLineOption describeArguments(QCommandLineParser& parser) {
    parser.setApplicationDescription(QCoreApplication::translate(
        "main", "Counts the messages of a mail server's log and shows the counts."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption db(
        QStringLiteral("db"),
        QCoreApplication::translate("main", "The statistics database for the whole session."),
        QStringLiteral("FILE"));
    parser.addOption(db);
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QCoreApplication::translate("main", "The statistics database."),
                                 QStringLiteral("[FILE]"));
    return db;
}

void nameTheApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("Corvana"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANA_VERSION));
}

// --help and --version answer on the terminal, with or without a display: the toolkit would
// otherwise end the program before reading them when it finds no display.
void answerHelpOrVersion(int argc, char* argv[]) {
    QCoreApplication core(argc, argv);
    nameTheApplication();
    QCommandLineParser parser;
    describeArguments(parser);
    // The toolkit's own options are still among the arguments, each a word after one dash:
    // read as bundled letters, -reverse would hold -v and -stylesheet -h. Other mistakes are
    // left to the full parse, once the windowing system has taken its options off.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
}

// Without a display the toolkit aborts with a core dump; say so plainly instead. A platform or
// display named on the command line or in the environment is left to the toolkit.
bool displayToShowOn(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"-platform", "--platform", "-display", "--display"}) {
            if (qstrcmp(argv[i], option) == 0)
                return true;
        }
    }
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The database the session is to use, as corvana-cli takes it: --db FILE, or FILE as the one
// argument. Empty when none is given; false (with a message) when the arguments are wrong.
bool databaseArgument(const QApplication& app, QString* database, QString* error) {
    QCommandLineParser parser;
    const QCommandLineOption db = describeArguments(parser);
    parser.process(app);
    const QStringList rest = parser.positionalArguments();
    if (rest.size() > 1 || (parser.isSet(db) && !rest.isEmpty())) {
        *error = QApplication::translate("main", "Give one statistics database, not several.");
        return false;
    }
    *database = parser.isSet(db) ? parser.value(db) : rest.value(0);
    const QFileInfo file(*database);
    if (!database->isEmpty() && !file.isFile()) {
        *error =
            (file.exists()
                 ? QApplication::translate("main", "The statistics database \"%1\" is not a file.")
                 : QApplication::translate("main",
                                           "The statistics database \"%1\" does not exist; "
                                           "make it with: corvana-cli --db \"%1\" init"))
                .arg(*database);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    RaiseOpenFileLimit();
    answerHelpOrVersion(argc, argv);
    if (!displayToShowOn(argc, argv)) {
        std::fprintf(stderr, "corvana: %s\n",
                     qPrintable(QCoreApplication::translate(
                         "main",
                         "There is no display to show the windows on (DISPLAY is not set). "
                         "Start Corvana in a desktop session, or use corvana-cli, which needs "
                         "none.")));
        return 1;
    }
    QApplication app(argc, argv);
    nameTheApplication();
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
