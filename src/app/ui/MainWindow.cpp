/*
 * Builds the program's main window: a menu of commands, a report box with Print and Save buttons,
 * and a credit line, all placed in twips whenever the client area is resized. createActions wires
 * each menu action to a slot. Each slot either fills the report box through updateReportBox or
 * opens a secondary window. The process, activity, about and read-me windows are built on first
 * need and reused as children. The edit window has no parent, so it is reached through a QPointer
 * and deleted in the destructor. Messages, modal showings and desktop openings all go through the
 * WindowPort, and the session database, shared globals and clock are handed on to the windows that
 * use them.
 */
#include "app/ui/MainWindow.h"

#include "activity/ChartForPage.h"
#include "activity/ui/ActivityWindow.h"
#include "app/ui/AboutWindow.h"
#include "app/ui/MonthReportDialog.h"
#include "app/ui/ReadMeWindow.h"
#include "ground/Fonts.h"
#include "ground/ReadMeFile.h"
#include "ground/ui/OnScreen.h"
#include "ground/ui/WindowPort.h"
#include "logproc/ui/ProcessWindow.h"
#include "maintenance/Restart.h"
#include "maintenance/ui/EditWindow.h"
#include "reports/HtmlExport.h"
#include "reports/ReportOutput.h"
#include "reports/ReportPrint.h"
#include "reports/TopReport.h"
#include "store/DataFolder.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>

// Actions come before menus because createMenus places them. Controls come before the resize
// below, since a resize of the client area lays them out through eventFilter.
MainWindow::MainWindow(WindowPort& port, QString programDir, QString database, QWidget* parent)
    : QMainWindow(parent),
      m_port(port),
      m_programDir(std::move(programDir)),
      m_database(m_programDir, std::move(database)) {
    setObjectName(QStringLiteral("frmCorvana"));
    setWindowTitle(tr("Corvana for KORU v0.80"));
    createActions();
    createMenus();
    createControls();

    // Sizes are kept in twips; the frame's share is subtracted so that the pixel size handed to
    // resize is the window without its frame.
    const double dpi = logicalDpiX();
    resize(Twips::toPixels(kMainWindowWidth - Twips::kFrameWidth, dpi),
           Twips::toPixels(kMainWindowHeight - Twips::kFrameHeight, dpi));
    // The starting position is also given in twips and is converted at the same DPI as the size.
    MoveOntoScreen(this, QPoint(Twips::toPixels(1890, dpi), Twips::toPixels(1860, dpi)));
}

// data() is null once the edit window has been closed and destroyed, and deleting null does
// nothing.
MainWindow::~MainWindow() {
    delete m_edit.data();  // a window of its own, not a child
}

void MainWindow::createActions() {
    // Each action's object name is its menu name; showReport later picks a report kind by that
    // same name.
    auto make = [this](const char* name, const QString& caption) {
        auto* action = new QAction(caption, this);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    m_menu.mnuOpen = make("mnuOpen", tr("&Open"));
    m_menu.mnuExportHtml = make("mnuExportHtml", tr("&Export HTML Report..."));
    m_menu.mnuExit = make("mnuExit", tr("E&xit"));
    m_menu.mnuActivity = make("mnuActivity", tr("&Monthly Activity"));
    m_menu.mnuLatestIn = make("mnuLatestIn", tr("<&1>..Current Top 100 Receivers"));
    m_menu.mnuLatestOut = make("mnuLatestOut", tr("<&2>..Current Top 100 Writers"));
    m_menu.mnuTotalIn = make("mnuTotalIn", tr("<&3>..All Time Top 100 Receivers"));
    m_menu.mnuTotalOut = make("mnuTotalOut", tr("<&4>..All Time Top 100 Writers"));
    m_menu.mnuMonthReport = make("mnuMonthReport", tr("<&5>..Top 100 of Months..."));
    m_menu.mnuEditUsage = make("mnuEditUsage", tr("&Usage"));
    m_menu.mnuEditActivity = make("mnuEditActivity", tr("&Activity"));
    m_menu.mnuRestart = make("mnuRestart", tr("&Restart"));
    m_menu.mnuProcess = make("mnuProcess", tr("&Process"));
    m_menu.mnuReadMe = make("mnuReadMe", tr("&View Read Me File"));
    m_menu.mnuAbout = make("mnuAbout", tr("&About"));

    // The four top lists share one handler: the action's name, e.g. "mnuLatestIn", is matched
    // against the menuName of each entry in ReportKinds.
    for (QAction* report :
         {m_menu.mnuLatestIn, m_menu.mnuLatestOut, m_menu.mnuTotalIn, m_menu.mnuTotalOut}) {
        connect(report, &QAction::triggered, this,
                [this, report] { showReport(report->objectName().toLatin1().constData()); });
    }
    connect(m_menu.mnuMonthReport, &QAction::triggered, this, &MainWindow::mnuMonthReport_Click);
    connect(m_menu.mnuEditUsage, &QAction::triggered, this, &MainWindow::mnuEditUsage_Click);
    connect(m_menu.mnuEditActivity, &QAction::triggered, this, &MainWindow::mnuEditActivity_Click);
    connect(m_menu.mnuRestart, &QAction::triggered, this, &MainWindow::mnuRestart_Click);
    connect(m_menu.mnuAbout, &QAction::triggered, this, &MainWindow::mnuAbout_Click);
    connect(m_menu.mnuActivity, &QAction::triggered, this, &MainWindow::mnuActivity_Click);
    connect(m_menu.mnuOpen, &QAction::triggered, this, &MainWindow::mnuOpen_Click);
    connect(m_menu.mnuProcess, &QAction::triggered, this, &MainWindow::mnuProcess_Click);
    connect(m_menu.mnuExportHtml, &QAction::triggered, this, &MainWindow::mnuExportHtml_Click);
    connect(m_menu.mnuExit, &QAction::triggered, this, &MainWindow::mnuExit_Click);
    connect(m_menu.mnuReadMe, &QAction::triggered, this, &MainWindow::mnuReadMe_Click);
}

void MainWindow::createMenus() {
    QMenu* fileMenu = menuBar()->addMenu(tr("&File"));
    fileMenu->setObjectName(QStringLiteral("Open"));
    fileMenu->addAction(m_menu.mnuOpen);
    fileMenu->addAction(m_menu.mnuExportHtml);
    fileMenu->addSeparator()->setObjectName(QStringLiteral("mnuBlank1"));
    fileMenu->addAction(m_menu.mnuExit);

    QMenu* viewMenu = menuBar()->addMenu(tr("&View"));
    viewMenu->setObjectName(QStringLiteral("mnuView"));
    viewMenu->addActions({m_menu.mnuActivity, m_menu.mnuLatestIn, m_menu.mnuLatestOut,
                          m_menu.mnuTotalIn, m_menu.mnuTotalOut});
    viewMenu->addAction(m_menu.mnuMonthReport);

    QMenu* editMenu = menuBar()->addMenu(tr("&Edit"));
    editMenu->setObjectName(QStringLiteral("mnuEdit"));
    editMenu->addActions({m_menu.mnuEditUsage, m_menu.mnuEditActivity});
    editMenu->addSeparator()->setObjectName(QStringLiteral("mnuBlank2"));
    editMenu->addAction(m_menu.mnuRestart);

    // "&Process" is a command on the menu bar itself, without a submenu.
    menuBar()->addAction(m_menu.mnuProcess);

    QMenu* helpMenu = menuBar()->addMenu(tr("&Help"));
    helpMenu->setObjectName(QStringLiteral("mnuHelp"));
    helpMenu->addAction(m_menu.mnuReadMe);
    helpMenu->addSeparator()->setObjectName(QStringLiteral("mnuBlank3"));
    helpMenu->addAction(m_menu.mnuAbout);
}

// The client widget holds its controls without a layout, and applyLayout sets their geometry; the
// filter installed here is what calls it on each resize.
void MainWindow::createControls() {
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    setCentralWidget(m_client);
    m_client->installEventFilter(this);

    m_txtReport = new QPlainTextEdit(m_client);
    m_txtReport->setObjectName(QStringLiteral("txtReport"));
    m_txtReport->setFont(Fonts::courier(9.75));
    m_txtReport->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_txtReport->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_txtReport->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // As in every text box of the program, Tab moves on to Print and Save.
    m_txtReport->setTabChangesFocus(true);
    // The box was sized for a 49-character rule in Courier; a wide inner margin would wrap it.
    m_txtReport->document()->setDocumentMargin(1);
    // The same filter on the report box swallows Alt key presses; see isAltCommand.
    m_txtReport->installEventFilter(this);

    // Alt+P belongs to the Process command on the menu bar; Print takes Alt+R, so that each key
    // does one thing at its first press.
    m_cmdPrint = new QPushButton(tr("P&rint"), m_client);
    m_cmdPrint->setObjectName(QStringLiteral("cmdPrint"));
    // Print and Save start disabled, and updateReportBox turns both on or off together once a
    // report has run.
    m_cmdPrint->setEnabled(false);

    m_cmdSave = new QPushButton(tr("&Save"), m_client);
    m_cmdSave->setObjectName(QStringLiteral("cmdSave"));
    m_cmdSave->setEnabled(false);

    connect(m_cmdPrint, &QPushButton::clicked, this, &MainWindow::cmdPrint_Click);
    connect(m_cmdSave, &QPushButton::clicked, this, &MainWindow::cmdSave_Click);

    m_lblCopyright = new QLabel(
        tr("Corvana mail statistics for KORU \u2014 made by Corvana Software"), m_client);
    m_lblCopyright->setObjectName(QStringLiteral("lblCopyright"));
    m_lblCopyright->setAlignment(Qt::AlignCenter);
}

namespace {

// Alt with a key is a command (an access key), never text, also when no command answers it.
// Ctrl+Alt is left alone: some keyboards type characters with it (AltGr).
bool isAltCommand(const QEvent* event) {
    // Only the press is examined; the release of the same key passes through untouched.
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    // Empty text means the key types nothing, such as Alt pressed alone, so such presses still
    // reach the box.
    return key->modifiers().testFlag(Qt::AltModifier) &&
           !key->modifiers().testFlag(Qt::ControlModifier) && !key->text().isEmpty();
}

}  // namespace

// One filter does two jobs: it lays the controls out again on each client resize, and it keeps Alt
// keys from typing into the report box.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_client && event->type() == QEvent::Resize)
        applyLayout();
    // Returning true stops the key press here, so the box never inserts the character.
    if (watched == m_txtReport && isAltCommand(event))
        return true;
    // Every other event goes on to the base filter, including the resize, so the client still
    // receives it.
    return QMainWindow::eventFilter(watched, event);
}

// The previous layout is passed back in along with the client size in twips and the minimised
// state, so the new rectangles may depend on the old ones.
void MainWindow::applyLayout() {
    const double dpi = logicalDpiX();
    m_layout = LayoutMainWindow(m_layout, Twips::fromPixels(m_client->width(), dpi),
                                Twips::fromPixels(m_client->height(), dpi), isMinimized());
    m_txtReport->setGeometry(Twips::toPixels(m_layout.report, dpi));
    m_cmdPrint->setGeometry(Twips::toPixels(m_layout.print, dpi));
    m_cmdSave->setGeometry(Twips::toPixels(m_layout.save, dpi));
    m_lblCopyright->setGeometry(Twips::toPixels(m_layout.copyright, dpi));
}

namespace {

// The box's lines as they stand: its plain text would turn a no-break space into a space and a
// line separator into a line end, which an address from a log can hold.
QString rawText(const QPlainTextEdit* box) {
    QStringList lines;
    for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

// The box may show some lines shortened; m_reportText turns the box's raw lines back into the full
// report.
QString MainWindow::reportText() const {
    return m_reportText.report(rawText(m_txtReport));
}

// show() gives the text to display. shown() must then learn what the box really holds after
// setPlainText, so that report() can later match the box's lines to the full ones.
void MainWindow::setReportText(const QString& text) {
    m_txtReport->setPlainText(m_reportText.show(text));
    m_reportText.shown(rawText(m_txtReport));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing the main window ends the program, whatever other windows are open.
    event->accept();
    // closeAllWindows also reaches the parentless edit window, and quit then ends the event loop
    // for good.
    QApplication::closeAllWindows();
    QApplication::quit();
}

void MainWindow::mnuExit_Click() {
    // This goes through closeEvent, so Exit ends the whole program.
    close();
}

void MainWindow::mnuReadMe_Click() {
    // The path that comes back need not name an existing file, which is why it is checked before
    // anything is opened.
    const QString path = FindReadMe(QDir::currentPath(), QCoreApplication::applicationDirPath());
    const QString shown = QDir::toNativeSeparators(path);
    if (!QFileInfo(path).isFile()) {
        m_port.message(tr("Cannot open the read-me file \"%1\": there is no such file.").arg(shown),
                       MsgStyle::Exclamation, tr("Corvana"));
        return;
    }
    // Without a viewer to start the program shows the file itself.
    m_port.openWithDesktop(path, [self = QPointer<MainWindow>(this), path](bool opened) {
        // self turns null if the main window was destroyed before the desktop answered; only a
        // failed opening falls back to the built-in viewer.
        if (self && !opened)
            self->showReadMeHere(path);
    });
}

// The file is read here and shown in one ReadMeWindow, built on first use and reused, so a later
// fallback replaces its text.
void MainWindow::showReadMeHere(const QString& path) {
    const QString shown = QDir::toNativeSeparators(path);
    QString text;
    QString error;
    if (!ReadReadMe(path, &text, &error)) {
        m_port.message(tr("Cannot read the read-me file \"%1\": %2.").arg(shown, error),
                       MsgStyle::Exclamation, tr("Corvana"));
        return;
    }
    if (!m_readMe)
        m_readMe = new ReadMeWindow(this);
    m_readMe->showText(path, text);
}

ProcessWindow* MainWindow::processWindow() {
    // Built on first need and then only hidden, so it keeps what the last run showed.
    if (!m_process) {
        // The process window shares the port, globals and clock with this window and receives the
        // database by pointer, so a processing run works on the same session database as the
        // reports.
        m_process = new ProcessWindow(m_port, m_globals, m_clock, this);
        m_process->setDataFolder(m_programDir);
        m_process->setDatabase(&m_database);
    }
    return m_process;
}

void MainWindow::mnuOpen_Click() {
    SelectLog(m_port, m_globals, m_selectLogDialog);
    // processWindow() builds the process window if needed, so picking a log always leaves a window
    // whose Start is enabled.
    processWindow()->enableStart();
}

void MainWindow::mnuProcess_Click() {
    // Asking for the log moves the current folder to the data folder.
    m_database.keepCurrentFolders();
    // The process window is shown, modal through the port, only when PrepareProcess reports
    // success.
    if (PrepareProcess(m_port, m_globals, m_selectLogDialog, m_programDir))
        m_port.showModal(processWindow());
}

void MainWindow::mnuMonthReport_Click() {
    const std::optional<QString> dbPath = m_database.locate(m_port);
    // Without a database path the command stops here.
    if (!dbPath)
        return;
    int first = 0, last = 0;
    QString error;
    if (!LoadMonthSpan(*dbPath, &first, &last, &error)) {
        m_port.message(error, MsgStyle::Critical, QStringLiteral("Error"));
        return;
    }
    // A first month of 0 means the database holds no months to offer, so the dialog is not opened.
    if (first == 0) {
        m_port.message(kNoDataMessage, MsgStyle::Exclamation, QStringLiteral("Error"));
        return;
    }
    auto* dialog = new MonthReportDialog(first, last, this);
    // The dialog deletes itself when closed, so each command builds a fresh one for the current
    // month span.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The previous choice is preselected; choose() leaves the default months when the earlier ones
    // are no longer in the span.
    if (m_lastMonthRequest)
        dialog->choose(*m_lastMonthRequest);
    // The path is copied into the handler because dbPath is local to this method, while the dialog
    // and its connection outlive it.
    const QString path = *dbPath;
    connect(dialog, &MonthReportDialog::chosen, this, [this, path](const ListRequest& request) {
        m_lastMonthRequest = request;
        showListReport(path, request);
    });
    m_port.showModal(dialog);
}

void MainWindow::updateReportBox(const std::function<void(ReportBoxState&)>& show) {
    // The state is read from the box, changed by show, and written back. The text is set again
    // only when the text or the save file name changed. The button state and the save name are
    // always taken over.
    ReportBoxState box{reportText(), m_cmdPrint->isEnabled(), m_saveDialogFileName};
    const ReportBoxState before = box;
    show(box);
    if (box.text != before.text || box.saveFileName != before.saveFileName)
        setReportText(box.text);
    // Print and Save share one flag, so they are always enabled or disabled together.
    m_cmdPrint->setEnabled(box.buttonsEnabled);
    m_cmdSave->setEnabled(box.buttonsEnabled);
    m_saveDialogFileName = box.saveFileName;
}

void MainWindow::showListReport(const QString& dbPath, const ListRequest& request) {
    updateReportBox([&](ReportBoxState& box) { ShowListReport(m_port, dbPath, request, box); });
}

void MainWindow::showReport(const char* menuName) {
    // Every kind whose menu name matches runs its report into the box; a name that matches no kind
    // does nothing.
    for (const ReportKind& kind : ReportKinds()) {
        if (qstrcmp(kind.menuName, menuName) == 0)
            updateReportBox(
                [&](ReportBoxState& box) { ShowTopReport(m_port, m_database, kind, box); });
    }
}

void MainWindow::cmdSave_Click() {
    // Save and Print take reportText(), the full lines rather than the shortened ones the box may
    // show.
    SaveReport(m_port, m_programDir, m_database.path(), reportText(), m_saveDialogFileName);
}

void MainWindow::cmdPrint_Click() {
    PrintReport(m_port, reportText());
}

void MainWindow::mnuExportHtml_Click() {
    // Export does nothing when no database is located.
    if (const std::optional<QString> dbPath = m_database.locate(m_port))
        ExportHtmlReport(m_port, *dbPath, m_programDir, &ChartForPage, m_htmlDialogFileName);
}

void MainWindow::mnuActivity_Click() {
    // Loaded once, at the first opening; later openings show the counts read then.
    if (!m_activity) {
        m_activity = new ActivityWindow(m_port, m_database, this);
        m_activity->load();
    }
    m_port.showModal(m_activity);
}

EditWindow* MainWindow::editWindow() {
    // Without a parent: opened by Edit > Activity it stands beside the main window, and
    // either comes to the front when clicked.
    if (!m_edit)
        m_edit = new EditWindow(m_port, m_globals, m_database);
    return m_edit;
}

void MainWindow::mnuEditUsage_Click() {
    // The grid flags are set in the shared globals before the window is fetched and applies them.
    m_globals.ShowUsageGrid = true;
    m_globals.ShowTrafficGrid = false;
    EditWindow* edit = editWindow();
    // If the window is already open beside the main window, it is brought forward with the new
    // grid instead of being shown again.
    if (edit->isVisible()) {
        // Already open beside the main window: it cannot also become modal, so it comes to the
        // front with the Usage grid.
        edit->applyGridFlags();
        edit->raise();
        edit->activateWindow();
        return;
    }
    // A window not yet shown is prepared as modal and shown through the port.
    edit->prepareOpening(EditWindow::Opening::Modal, this);
    m_port.showModal(edit);
}

void MainWindow::mnuEditActivity_Click() {
    // Only the Activity grid is flagged, the reverse of the Usage command.
    m_globals.ShowTrafficGrid = true;
    m_globals.ShowUsageGrid = false;
    EditWindow* edit = editWindow();
    edit->prepareOpening(EditWindow::Opening::Beside, this);
    // Modality is cleared because an earlier Usage command may have shown this same window
    // modally.
    edit->setWindowModality(Qt::NonModal);
    edit->show();
    edit->setEnabled(true);
    edit->applyGridFlags();
    edit->raise();
    edit->activateWindow();
}

void MainWindow::mnuRestart_Click() {
    QString error;
    // An empty path means no database could be opened for writing, and error then holds the reason
    // shown.
    const QString dbPath = m_database.toWrite(&error);
    if (dbPath.isEmpty()) {
        m_port.message(error, MsgStyle::Critical, tr("Error"));
        return;
    }
    Restart(m_port, dbPath, m_clock);
}

void MainWindow::mnuAbout_Click() {
    // Built once and only hidden by its OK button, then shown modal again on each command.
    if (!m_about)
        m_about = new AboutWindow(this);
    m_port.showModal(m_about);
}

// This is null when no edit window exists, either because none was opened yet or because the last
// one was closed.
EditWindow* MainWindow::openEditWindow() const {
    return m_edit;
}
