/*
 * The dialog that runs one mail log into the statistics database. Pressing Start picks the
 * database path, builds a ProcessingRun, starts it, then drives it in slices of kSlice, copying
 * the run's RunDisplay into the boxes and handling events between slices, and finally calls
 * finish. While m_running is set the window refuses to close or reject and Quit is disabled;
 * endRun clears the flag and emits runFinished. Labels and fixed boxes are placed from twip
 * rectangles at the window's DPI, while the current-address boxes, progress bar and buttons are
 * placed again by LayoutProcessWindow on every resize.
 */
#include "logproc/ui/ProcessWindow.h"

#include "ground/UiPort.h"
#include "ground/ui/OnScreen.h"
#include "store/DataFolder.h"
#include "store/SessionDatabase.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <climits>

namespace {

// Time the run works between two chances for the window to repaint and take events.
constexpr std::chrono::milliseconds kSlice{20};

// A control placed at fixed coordinates; the caption is only marked with QT_TRANSLATE_NOOP here
// and is translated when the label is created.
struct FixedControl {
    const char* name;
    const char* caption;  // labels only
    TwipRect place;
};

// The captions use the context "ProcessWindow", the same one the class's tr uses, so
// tr(fixed.caption) in createControls finds their translations.
const FixedControl kLabels[] = {
    {"lblStartDate", QT_TRANSLATE_NOOP("ProcessWindow", "Starting Date:"), {2760, 360, 1215, 255}},
    {"lblEndDate", QT_TRANSLATE_NOOP("ProcessWindow", "Ending Date:"), {4680, 360, 1215, 255}},
    {"lblThisRun",
     QT_TRANSLATE_NOOP("ProcessWindow", "File Being Processed:"),
     {240, 600, 2295, 255}},
    {"lblThisMonth", QT_TRANSLATE_NOOP("ProcessWindow", "This Month:"), {2760, 1200, 975, 255}},
    {"lblTotal", QT_TRANSLATE_NOOP("ProcessWindow", "Total:"), {4680, 1200, 855, 255}},
    {"lblIn",
     QT_TRANSLATE_NOOP("ProcessWindow", "Number Received Messages:"),
     {240, 1440, 2415, 255}},
    {"lblOut", QT_TRANSLATE_NOOP("ProcessWindow", "Number Sent Messages:"), {240, 2040, 2295, 255}},
    {"lblCurrentIn",
     QT_TRANSLATE_NOOP("ProcessWindow", "Current Received Message Being Processed:"),
     {240, 2640, 3495, 255}},
    {"lblCurrentOut",
     QT_TRANSLATE_NOOP("ProcessWindow", "Current Sent Message Being Processed:"),
     {240, 3480, 3615, 255}},
};

}  // namespace

ProcessWindow::ProcessWindow(UiPort& port, const SharedGlobals& globals, ProcessingRun::Clock clock,
                             QWidget* parent)
    : QDialog(parent), m_port(port), m_globals(globals), m_clock(std::move(clock)) {
    setObjectName(QStringLiteral("frmProcess"));
    setWindowTitle(tr("Corvana for KORU, Process Log File"));
    setSizeGripEnabled(true);
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    createControls();
    // One DPI, read from the X axis, serves both width and height. The client size is the outer
    // size less the frame, and the height is never below kProcessInnerHeight.
    const double dpi = logicalDpiX();
    resize(Twips::toPixels(kProcessWindowWidth - Twips::kFrameWidth, dpi),
           Twips::toPixels(
               std::max(kProcessWindowHeight - Twips::kFrameHeight, kProcessInnerHeight), dpi));
    MoveOntoScreen(this, QPoint(Twips::toPixels(kProcessWindowLeft, dpi),
                                Twips::toPixels(kProcessWindowTop, dpi)));
}

void ProcessWindow::createControls() {
    const double dpi = logicalDpiX();
    for (const FixedControl& fixed : kLabels) {
        auto* label = new QLabel(tr(fixed.caption), this);
        label->setObjectName(QString::fromLatin1(fixed.name));
        // Never narrower than its text needs in the font at hand.
        QRect place = Twips::toPixels(fixed.place, dpi);
        place.setWidth(std::max(place.width(), label->sizeHint().width()));
        label->setGeometry(place);
    }
    // Every box is read-only; counter boxes are aligned right.
    auto box = [this, dpi](const char* name, TwipRect place, bool counter) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setReadOnly(true);
        if (counter)
            edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        edit->setGeometry(Twips::toPixels(place, dpi));
        return edit;
    };
    m_txtStartingDate = box("txtStartingDate", {2760, 600, 1215, 285}, false);
    m_txtEndingDate = box("txtEndingDate", {4680, 600, 1215, 285}, false);
    m_txtNoInThisMonth = box("txtNoInThisMonth", {2760, 1440, 1215, 285}, true);
    m_txtNoInTotal = box("txtNoInTotal", {4680, 1440, 1215, 285}, true);
    m_txtNoOutThisMonth = box("txtNoOutThisMonth", {2760, 2040, 1215, 285}, true);
    m_txtNoOutTotal = box("txtNoOutTotal", {4680, 2040, 1215, 285}, true);
    // The current-address boxes start from m_layout's initial places. applyLayout at the end of
    // this method sets them again, along with the progress bar and the buttons.
    m_txtCurrentIn = box("txtCurrentIn", m_layout.currentIn, false);
    m_txtCurrentOut = box("txtCurrentOut", m_layout.currentOut, false);

    m_pbMailLog = new QProgressBar(this);
    m_pbMailLog->setObjectName(QStringLiteral("pbMailLog"));
    // A placeholder range until Start sets one from the log's size.
    m_pbMailLog->setRange(0, 100);
    m_pbMailLog->setValue(0);
    m_pbMailLog->setTextVisible(false);

    m_cmdStartProcessing = new QPushButton(tr("&Start"), this);
    m_cmdStartProcessing->setObjectName(QStringLiteral("cmdStartProcessing"));
    // Turned off so that Enter does not press a focused button in the dialog; the same is done for
    // Quit.
    m_cmdStartProcessing->setAutoDefault(false);
    m_cmdQuitProcessing = new QPushButton(tr("&Quit"), this);
    m_cmdQuitProcessing->setObjectName(QStringLiteral("cmdQuitProcessing"));
    m_cmdQuitProcessing->setAutoDefault(false);

    connect(m_cmdStartProcessing, &QPushButton::clicked, this,
            &ProcessWindow::cmdStartProcessing_Click);
    connect(m_cmdQuitProcessing, &QPushButton::clicked, this,
            &ProcessWindow::cmdQuitProcessing_Click);
    applyLayout();
}

void ProcessWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    applyLayout();
}

void ProcessWindow::applyLayout() {
    const double dpi = logicalDpiX();
    // LayoutProcessWindow receives the previous layout, the width converted back to twips and the
    // minimised state, and its result replaces m_layout.
    m_layout = LayoutProcessWindow(m_layout, Twips::fromPixels(width(), dpi), isMinimized());
    m_txtCurrentIn->setGeometry(Twips::toPixels(m_layout.currentIn, dpi));
    m_txtCurrentOut->setGeometry(Twips::toPixels(m_layout.currentOut, dpi));
    m_pbMailLog->setGeometry(Twips::toPixels(m_layout.progress, dpi));
    m_cmdStartProcessing->setGeometry(Twips::toPixels(m_layout.start, dpi));
    m_cmdQuitProcessing->setGeometry(Twips::toPixels(m_layout.quit, dpi));
}

void ProcessWindow::enableStart() {
    m_cmdStartProcessing->setEnabled(true);
}

void ProcessWindow::closeEvent(QCloseEvent* event) {
    // A run cannot be left half done from the title bar.
    if (m_running)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

// Escape and any other reject are ignored during a run, just as the close button is.
void ProcessWindow::reject() {
    if (!m_running)
        QDialog::reject();
}

// Quit only hides the window, and it is disabled while a run works.
void ProcessWindow::cmdQuitProcessing_Click() {
    hide();
}

// A kind's boxes change only once the run has counted a message of that kind, so they keep their
// earlier text until then. Cursor position 0 shows the start of a long address.
void ProcessWindow::showDisplay(const RunDisplay& display) {
    m_txtStartingDate->setText(display.startingDate);
    m_txtEndingDate->setText(display.endingDate);
    if (display.hasIn) {
        m_txtNoInThisMonth->setText(display.inThisMonth);
        m_txtNoInTotal->setText(display.inTotal);
        m_txtCurrentIn->setText(display.currentIn);
        m_txtCurrentIn->setCursorPosition(0);
    }
    if (display.hasOut) {
        m_txtNoOutThisMonth->setText(display.outThisMonth);
        m_txtNoOutTotal->setText(display.outTotal);
        m_txtCurrentOut->setText(display.currentOut);
        m_txtCurrentOut->setCursorPosition(0);
    }
    // The same shift as the range set in cmdStartProcessing_Click, so the value stays within it.
    m_pbMailLog->setValue(static_cast<int>(display.progressValue >> m_progressShift));
}

void ProcessWindow::endRun() {
    m_port.setBusyPointer(false);
    m_cmdQuitProcessing->setEnabled(true);
    m_running = false;
    emit runFinished();
}

// Both buttons are disabled and m_running is set before any events are handled. Because of this,
// the processEvents calls below cannot start a second run, and cannot close or hide the window.
void ProcessWindow::cmdStartProcessing_Click() {
    m_cmdQuitProcessing->setEnabled(false);
    m_cmdStartProcessing->setEnabled(false);
    m_running = true;
    m_port.setBusyPointer(true);

    QString error;
    // A run counts into the session's database when one is set, and otherwise into the data
    // folder. An empty path means no database could be opened, and error says why.
    const QString dbPath =
        m_database ? m_database->toWrite(&error) : StatsDbToWrite(m_dataFolder, &error);
    if (dbPath.isEmpty()) {
        // The busy pointer goes before the message box appears; endRun turns it off again and is
        // harmless here.
        m_port.setBusyPointer(false);
        m_port.message(error, MsgStyle::Critical, tr("Error"));
        endRun();
        return;
    }
    ProcessingRun run(m_globals.LogFileName, dbPath, m_clock);
    // The window keeps repainting while another program holds the database.
    run.setBusyWait([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
    if (!run.start(&error)) {
        // A run that failed before reading the log's first line leaves every box as it was.
        if (run.display().hasStartingDate)
            m_txtStartingDate->setText(run.display().startingDate);
        m_port.setBusyPointer(false);
        if (run.badLog())
            m_port.beep();
        m_port.message(error, MsgStyle::Critical, tr("Error"));
        endRun();
        return;
    }

    // A progress bar counts in int; a log above 2 GB is shown in coarser steps.
    const qint64 size = std::max<qint64>(run.display().progressMaximum, 1);
    // Example: a 5,000,000,000-byte log is over INT_MAX (2,147,483,647) after a shift of 1
    // (2,500,000,000), but fits after a shift of 2 (1,250,000,000), so every value is divided by
    // 4. A pipe, whose size is 0, gets the range 0 to 1.
    m_progressShift = 0;
    while ((size >> m_progressShift) > INT_MAX)
        ++m_progressShift;
    m_pbMailLog->setRange(0, static_cast<int>(size >> m_progressShift));

    ProcessingRun::Step step = ProcessingRun::Step::MoreToDo;
    // Each pass works for about kSlice, shows the run's state and lets the window repaint.
    while (step == ProcessingRun::Step::MoreToDo) {
        step = run.work(kSlice);
        showDisplay(run.display());
        QCoreApplication::processEvents();
    }
    // finish runs only after Done. A Failed step reports the run's own error; any other failure
    // reports the text finish set.
    const bool ok = step == ProcessingRun::Step::Done && run.finish(&error);
    if (!ok) {
        m_port.setBusyPointer(false);
        m_port.message(step == ProcessingRun::Step::Failed ? run.error() : error,
                       MsgStyle::Critical, tr("Error"));
        endRun();
        return;
    }
    // The beep marks a run that ended well.
    m_port.beep();
    endRun();
}
