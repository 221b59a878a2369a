#include "cli/ChartModule.h"
#include "cli/CliApp.h"
#include "ground/OpenFileLimit.h"
#include "ground/ResourceFailure.h"
#include "logproc/LineText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The toolkit's own warnings (a failed seek, a font or image plug-in's complaint) would land
// between the program's one-line errors; the errors already say what went wrong.
void keepToolkitMessagesOffStderr(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "corvana-cli: %s\n", qPrintable(text));
        std::abort();
    }
}

// A descriptor the program was started without goes to the next file opened: the database,
// say, which would then take what was meant for the terminal. Each closed one is held by
// /dev/null, opened the wrong way round, so that a read of standard input or a write to
// standard output fails (EBADF) and is reported as closed.
void holdClosedStandardFiles() {
    const int modes[] = {O_WRONLY, O_RDONLY, O_WRONLY};
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int held = ::open("/dev/null", modes[fd]);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

// An argument may name what a log line holds (an address for history, say), and a line is read
// as UTF-8 when it is valid UTF-8 and as Latin-1 otherwise: such an argument is read alike, so
// that bytes copied from the log find what their line was counted under, and bytes that are not
// UTF-8 never turn into U+FFFD, which a line of the log can hold itself. File names keep the
// toolkit's reading, which the desktop program shares.
QStringList argumentsReadAsLogLines(int argc, char** argv) {
    QStringList args;
    std::string scratch;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        const std::string_view key = AddressKey(arg, arg, scratch);
        args << QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
    }
    return args;
}

}  // namespace

int main(int argc, char* argv[]) {
    holdClosedStandardFiles();
    RaiseOpenFileLimit();
    qInstallMessageHandler(&keepToolkitMessagesOffStderr);
    // A closed pipe is a failed write like any other: reported, with exit status 1.
    std::signal(SIGPIPE, SIG_IGN);

    // A GUI application object only for drawing the chart to PNG; it needs no display.
    bool needsGui = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView arg(argv[i]);
        needsGui = needsGui || arg == "--png" || arg.startsWith("--png=");
    }
    if (needsGui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Drawing without a desktop session: give Qt a private runtime folder rather than a warning.
    if (needsGui && qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QByteArray runtime =
            QDir::tempPath().toLocal8Bit() + "/corvana-runtime-" + QByteArray::number(getuid());
        if (QDir().mkpath(QString::fromLocal8Bit(runtime)))
            QFile::setPermissions(QString::fromLocal8Bit(runtime), QFileDevice::ReadOwner |
                                                                       QFileDevice::WriteOwner |
                                                                       QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
    std::unique_ptr<QCoreApplication> app;
    if (needsGui) {
        QString error;
        const auto make = reinterpret_cast<ChartModule::MakeApplication>(
            ChartModule::resolve(ChartModule::kMakeApplication, &error));
        if (!make) {
            std::fprintf(stderr, "corvana-cli: %s\n", qPrintable(error));
            return 1;
        }
        app.reset(make(&argc, argv));
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }

    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    try {
        // argc and argv are now without the toolkit's own options, as args is.
        return RunCli(args, stdout, stderr, argumentsReadAsLogLines(argc, argv));
    } catch (const std::exception& e) {
        // A write in progress is one transaction, which the engine rolls back at the next open.
        std::fprintf(stderr, "corvana-cli: %s\n", qPrintable(ResourceFailureMessage(e)));
        return 1;
    }
}
