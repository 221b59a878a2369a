#include "app/ui/AboutWindow.h"
#include "app/ui/MainWindow.h"
#include "ground/ui/QtWindowPort.h"
#include "maintenance/Restart.h"
#include "maintenance/StatsTableModel.h"
#include "maintenance/ui/EditWindow.h"
#include "store/SessionDatabase.h"
#include "support/FakePort.h"
#include "support/FakeWindowPort.h"
#include "support/TempCurrentDir.h"
#include "support/TestDb.h"

#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Modal windows go through the program's real modal show, nested event loop included.
class RealModalPort : public FakeWindowPort {
public:
    void showModal(QDialog* window) override {
        modalShown << window;
        QtWindowPort().showModal(window);
    }
};

// Message boxes are real ones, parented as the program's port parents them, closed at once.
class RealMessagePort : public FakeWindowPort {
public:
    MsgAnswer message(const QString& text, MsgStyle style, const QString& title) override {
        messages.push_back({text, style, title});
        QMessageBox box(QApplication::activeWindow());
        box.setText(text);
        QTimer::singleShot(100, &box, &QMessageBox::accept);
        box.exec();
        return MsgAnswer::Ok;
    }
};

void addUsers(int count) {
    auto db = TestDb::open(QStringLiteral("Corvana.mdb"));
    QSqlQuery q(db->database());
    q.exec(QStringLiteral("BEGIN"));
    q.prepare(
        QStringLiteral("INSERT INTO Usage (ID, TotalIn, TotalOut, LastIn, LastOut) "
                       "VALUES (?, 1, 1, 1, 1)"));
    for (int i = 0; i < count; ++i) {
        q.addBindValue(QStringLiteral("u%1@k").arg(i, 4, 10, QLatin1Char('0')));
        if (!q.exec())
            qFatal("addUsers failed");
    }
    q.exec(QStringLiteral("COMMIT"));
}

// Whether another connection holds the write lock, found without waiting for it.
bool writeLocked(const QString& path) {
    auto probe = TestDb::open(path);
    QSqlQuery q(probe->database());
    if (!q.exec(QStringLiteral("PRAGMA busy_timeout = 0")))
        return false;
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return true;
    q.exec(QStringLiteral("ROLLBACK"));
    return false;
}

// Keeps a picture of the widget where CORVANA_KEEP_PICTURES names a folder.
void keepPicture(QWidget* widget, const QString& name) {
    if (!qEnvironmentVariableIsEmpty("CORVANA_KEEP_PICTURES"))
        widget->grab().save(qEnvironmentVariable("CORVANA_KEEP_PICTURES") + QLatin1Char('/') +
                            name);
}

}  // namespace

class TestEditWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void flagsChooseGridAndColumnsStay();
    void editStoredAndNonNumberRefused();
    void usageWhileOpenBesideMainWindow();
    void gridSizesFollowWindow();
    void restartFromMenu();
    void writesBesideAnOpenEditWindow();
    void writesBesideAScrolledGrid();
    void aboutWindow();
    void doneKeepsWindowThroughRealModalShow();
    void editKeepsCurrentCellQuietly();
    void typingSurvivesRowsReadAgain();
    void ownMessageKeepsGrid();
    void cellRefusals_data();
    void cellRefusals();
    void editBesideARunningCount();
    void idEditBesideAWriteNeverWaitsLong();
    void removedRowRefusedWithoutWarnings();
    void gridTextsShownWhole();
    void keyboardReachesTheCells();

private:
    QStringList visibleHeadings(DataGrid* grid);
    std::unique_ptr<TempCurrentDir> m_dir;
};

void TestEditWindow::init() {
    m_dir = std::make_unique<TempCurrentDir>();
    TestDb::create(QStringLiteral("Corvana.mdb"));
    TestDb::addUser(QStringLiteral("Corvana.mdb"), QStringLiteral("ann@koru"), 11, 22, 3, 4);
}

void TestEditWindow::cleanup() {
    m_dir.reset();
}

QStringList TestEditWindow::visibleHeadings(DataGrid* grid) {
    QTableView* view = grid->view();
    QHeaderView* header = view->horizontalHeader();
    QStringList headings;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!view->isColumnHidden(logical))
            headings << view->model()->headerData(logical, Qt::Horizontal).toString();
    }
    return headings;
}

void TestEditWindow::flagsChooseGridAndColumnsStay() {
    FakeWindowPort port;
    MainWindow main(port, m_dir->path());
    main.show();
    main.findChild<QAction*>(QStringLiteral("mnuEditActivity"))->trigger();
    EditWindow* edit = main.openEditWindow();
    QVERIFY(edit);
    QVERIFY(port.modalShown.isEmpty());  // beside the main window, not modal
    QCOMPARE(edit->windowType(), Qt::Window);
    QVERIFY(QTest::qWaitForWindowActive(edit));
    QTRY_VERIFY(edit->trafficGrid()->isVisible());
    QVERIFY(!edit->usageGrid()->isVisible());
    QCOMPARE(edit->windowTitle(), QStringLiteral("Corvana for KORU Edit"));
    QCOMPARE(edit->trafficGrid()->caption()->text(), QStringLiteral("Traffic Activity"));
    QCOMPARE(visibleHeadings(edit->trafficGrid()),
             (QStringList{"Month", "Messages Send", "Messages Received"}));

    edit->move(edit->pos() + QPoint(31, 17));
    const QPoint placed = edit->pos();
    QTest::mouseClick(edit->findChild<QPushButton*>(QStringLiteral("cmdQuit")), Qt::LeftButton);
    QVERIFY(!edit->isVisible());

    main.findChild<QAction*>(QStringLiteral("mnuEditUsage"))->trigger();
    QCOMPARE(edit->pos(), placed);  // a dialog now, where the user left it
    QCOMPARE(port.modalShown.size(), 1);
    QCOMPARE(port.modalShown[0], edit);  // the same window: columns are not added twice
    // Modal, it is a dialog of the main window, kept above it.
    QCOMPARE(edit->windowType(), Qt::Dialog);
    QCOMPARE(edit->windowHandle()->transientParent(), main.windowHandle());
    QVERIFY(QTest::qWaitForWindowActive(edit));
    QTRY_VERIFY(edit->usageGrid()->isVisible());
    QVERIFY(!edit->trafficGrid()->isVisible());
    QCOMPARE(edit->usageGrid()->caption()->text(), QStringLiteral("Usage by Account"));
    QCOMPARE(visibleHeadings(edit->usageGrid()),
             (QStringList{"User ID", "Received in Last Period", "Send in Last Period",
                          "Total Received", "Total Sent"}));
    QCOMPARE(visibleHeadings(edit->trafficGrid()).size(), 3);

    // The buttons switch grids without touching the flags.
    QTest::mouseClick(edit->findChild<QPushButton*>(QStringLiteral("cmdTraffic")), Qt::LeftButton);
    QVERIFY(edit->trafficGrid()->isVisible());
    QVERIFY(!edit->usageGrid()->isVisible());
    QVERIFY(main.globals().ShowUsageGrid);
    QTest::mouseClick(edit->findChild<QPushButton*>(QStringLiteral("cmdUsage")), Qt::LeftButton);
    QVERIFY(edit->usageGrid()->isVisible());
}

void TestEditWindow::editStoredAndNonNumberRefused() {
    FakeWindowPort port;
    SharedGlobals globals;
    globals.ShowUsageGrid = true;
    SessionDatabase database(m_dir->path(), QDir(m_dir->path()).filePath("Corvana.mdb"));
    EditWindow edit(port, globals, database);
    edit.show();
    QTableView* view = edit.usageGrid()->view();
    StatsTableModel* model = edit.usageModel();
    const QModelIndex totalIn = model->index(0, model->fieldIndex(QStringLiteral("TotalIn")));
    QAbstractItemDelegate* delegate = view->itemDelegate();

    QLineEdit editor;
    editor.setText(QStringLiteral("12x"));
    delegate->setModelData(&editor, model, totalIn);
    QTRY_COMPARE(port.messages.size(), size_t(1));  // once the grid has closed its editor
    QVERIFY(port.messages[0].text.contains(QStringLiteral("12x")));
    QCOMPARE(TestDb::usage(QStringLiteral("Corvana.mdb"))[0].totalIn, 11.0);

    editor.setText(QStringLiteral("500"));
    delegate->setModelData(&editor, model, totalIn);
    QCoreApplication::processEvents();
    QCOMPARE(port.messages.size(), size_t(1));
    QCOMPARE(TestDb::usage(QStringLiteral("Corvana.mdb"))[0].totalIn, 500.0);
    QCOMPARE(model->data(totalIn).toInt(), 500);
    QCOMPARE(model->rowCount(), 1);  // no row added by editing
}

void TestEditWindow::usageWhileOpenBesideMainWindow() {
    FakeWindowPort port;
    MainWindow main(port, m_dir->path());
    main.show();
    main.findChild<QAction*>(QStringLiteral("mnuEditActivity"))->trigger();
    EditWindow* edit = main.openEditWindow();
    QVERIFY(QTest::qWaitForWindowActive(edit));
    main.findChild<QAction*>(QStringLiteral("mnuEditUsage"))->trigger();
    QVERIFY(port.modalShown.isEmpty());
    QVERIFY(edit->isVisible());
    QVERIFY(edit->usageGrid()->isVisible());
    QVERIFY(!edit->trafficGrid()->isVisible());
    // A window of its own, not kept above the main window: either comes to the front. An
    // ordinary window: some window managers keep a dialog-type one above its whole program.
    QVERIFY(!edit->parentWidget());
    QVERIFY(!edit->windowHandle()->transientParent());
    QCOMPARE(edit->windowType(), Qt::Window);
}

void TestEditWindow::gridSizesFollowWindow() {
    FakeWindowPort port;
    SharedGlobals globals;
    SessionDatabase database(m_dir->path(), QDir(m_dir->path()).filePath("Corvana.mdb"));
    EditWindow edit(port, globals, database);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    const double dpi = edit.logicalDpiX();
    const int row = edit.usageGrid()->rowHeight();
    edit.resize(600, Twips::toPixels(1500, dpi) + row * 21 / 2);
    QTRY_COMPARE(edit.usageGrid()->height(), 10 * row);
    QCOMPARE(
        edit.usageGrid()->view()->columnWidth(edit.usageModel()->fieldIndex(QStringLiteral("ID"))),
        Twips::toPixels(edit.layout().usageGrid.width / 4, dpi));
    const int trafficWidth = edit.trafficGrid()->width();
    edit.resize(900, 1400);
    QTRY_COMPARE(edit.trafficGrid()->height(), 15 * edit.trafficGrid()->rowHeight());
    QCOMPARE(edit.trafficGrid()->width(), trafficWidth);
}

void TestEditWindow::restartFromMenu() {
    FakeWindowPort port;
    MainWindow main(port, m_dir->path());
    port.answers.push_back(MsgAnswer::No);
    main.findChild<QAction*>(QStringLiteral("mnuRestart"))->trigger();
    QCOMPARE(TestDb::usage(QStringLiteral("Corvana.mdb")).size(), size_t(1));
    port.answers.push_back(MsgAnswer::Yes);
    main.findChild<QAction*>(QStringLiteral("mnuRestart"))->trigger();
    QVERIFY(TestDb::usage(QStringLiteral("Corvana.mdb")).empty());
    QCOMPARE(port.messages.size(), size_t(2));
}

void TestEditWindow::writesBesideAnOpenEditWindow() {
    // More rows than a grid fetches at once: the window must not keep the table locked.
    for (int i = 0; i < 600; ++i)
        TestDb::addUser(QStringLiteral("Corvana.mdb"), QStringLiteral("u%1@k").arg(i), 1, 1, 1, 1);
    FakeWindowPort port;
    MainWindow main(port, m_dir->path());
    main.show();
    main.findChild<QAction*>(QStringLiteral("mnuEditActivity"))->trigger();
    QVERIFY(main.openEditWindow()->isVisible());
    QCOMPARE(main.openEditWindow()->usageModel()->rowCount(), 601);

    port.answers.push_back(MsgAnswer::Yes);
    main.findChild<QAction*>(QStringLiteral("mnuRestart"))->trigger();
    QCOMPARE(port.messages.size(), size_t(1));  // the question, and no error after it
    QVERIFY(TestDb::usage(QStringLiteral("Corvana.mdb")).empty());
}

void TestEditWindow::writesBesideAScrolledGrid() {
    addUsers(4 * StatsTableModel::kPageRows);
    FakeWindowPort port;
    MainWindow main(port, m_dir->path());
    main.show();
    main.findChild<QAction*>(QStringLiteral("mnuEditActivity"))->trigger();
    EditWindow* edit = main.openEditWindow();
    QVERIFY(QTest::qWaitForWindowExposed(edit));
    QTest::mouseClick(edit->findChild<QPushButton*>(QStringLiteral("cmdUsage")), Qt::LeftButton);
    QTableView* view = edit->usageGrid()->view();
    StatsTableModel* model = edit->usageModel();
    QCOMPARE(model->rowCount(), 4 * StatsTableModel::kPageRows + 1);
    // Painted at the end and in the middle: rows are read there, page by page.
    view->scrollToBottom();
    QVERIFY(!view->viewport()->grab().isNull());
    QCOMPARE(view->indexAt(view->viewport()->rect().bottomLeft() - QPoint(-1, 2)).row(),
             model->rowCount() - 1);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    view->viewport()->grab();
    const QModelIndex middle =
        view->indexAt(QPoint(1, 1)).siblingAtColumn(model->fieldIndex(QStringLiteral("TotalIn")));
    QVERIFY(middle.row() > StatsTableModel::kPageRows);
    QCOMPARE(model->data(middle.siblingAtColumn(0)).toString(),
             QStringLiteral("u%1@k").arg(middle.row() - 1, 4, 10, QLatin1Char('0')));

    // A write that does not wait: it fails at once while any read is open.
    {
        auto other = TestDb::open(QStringLiteral("Corvana.mdb"));
        QSqlQuery q(other->database());
        QVERIFY(q.exec(QStringLiteral("PRAGMA busy_timeout = 0")));
        QVERIFY2(q.exec(QStringLiteral("UPDATE Usage SET TotalIn = 5 WHERE ID = 'ann@koru'")),
                 qPrintable(q.lastError().text()));
    }

    // After Restart and a run, the row shown is no longer there (another user holds its place):
    // the edit is refused, and the grid is read anew.
    port.answers.push_back(MsgAnswer::Yes);
    main.findChild<QAction*>(QStringLiteral("mnuRestart"))->trigger();
    QCOMPARE(port.messages.size(), size_t(1));
    QVERIFY(TestDb::usage(QStringLiteral("Corvana.mdb")).empty());
    addUsers(4 * StatsTableModel::kPageRows);
    QLineEdit editor;
    editor.setText(QStringLiteral("9"));
    view->itemDelegate()->setModelData(&editor, model, middle);
    QTRY_COMPARE(port.messages.size(), size_t(2));
    QVERIFY2(port.messages[1].text.contains(QStringLiteral("no longer in the table.")),
             qPrintable(port.messages[1].text));
    QTRY_COMPARE(model->rowCount(), 4 * StatsTableModel::kPageRows);
    for (const UsageRow& row : TestDb::usage(QStringLiteral("Corvana.mdb")))
        QCOMPARE(row.totalIn, 1.0);
}

void TestEditWindow::aboutWindow() {
    FakeWindowPort port;
    MainWindow main(port, m_dir->path());
    main.findChild<QAction*>(QStringLiteral("mnuAbout"))->trigger();
    QCOMPARE(port.modalShown.size(), 1);
    auto* about = qobject_cast<AboutWindow*>(port.modalShown[0]);
    QVERIFY(about);
    QCOMPARE(about->windowTitle(), QStringLiteral("About Corvana"));
    QVERIFY(!(about->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(about->windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(about->windowFlags() & Qt::WindowSystemMenuHint));
    QCOMPARE(about->creditText().split(QStringLiteral("\r\n")).size(), 8);
    const QSize size = about->size();
    about->resize(size * 2);
    QCOMPARE(about->size(), size);
    QTest::mouseClick(about->findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
    QVERIFY(!about->isVisible());
    main.findChild<QAction*>(QStringLiteral("mnuAbout"))->trigger();
    QCOMPARE(port.modalShown[1], about);
}

void TestEditWindow::doneKeepsWindowThroughRealModalShow() {
    addUsers(300);
    RealModalPort port;
    MainWindow main(port, m_dir->path());
    main.show();
    QPoint placed;
    int scrolled = -1;
    QTimer::singleShot(0, this, [&] {
        EditWindow* edit = main.openEditWindow();
        QVERIFY(QTest::qWaitForWindowExposed(edit));
        edit->move(edit->pos() + QPoint(37, 23));
        placed = edit->pos();
        QScrollBar* bar = edit->usageGrid()->view()->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        scrolled = bar->value();
        QTest::mouseClick(edit->findChild<QPushButton*>(QStringLiteral("cmdQuit")), Qt::LeftButton);
    });
    main.findChild<QAction*>(QStringLiteral("mnuEditUsage"))->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QPointer<EditWindow> edit = main.openEditWindow();
    QVERIFY(edit);  // Done hid the window; it was not unloaded
    QVERIFY(!edit->isVisible());
    QVERIFY(scrolled > 0);

    QPoint placedAgain;
    int scrolledAgain = -1;
    QTimer::singleShot(0, this, [&] {
        QVERIFY(QTest::qWaitForWindowExposed(edit));
        placedAgain = edit->pos();
        scrolledAgain = edit->usageGrid()->view()->verticalScrollBar()->value();
        QTest::mouseClick(edit->findChild<QPushButton*>(QStringLiteral("cmdQuit")), Qt::LeftButton);
    });
    main.findChild<QAction*>(QStringLiteral("mnuEditUsage"))->trigger();
    QCOMPARE(port.modalShown.size(), 2);
    QCOMPARE(port.modalShown[1], edit.data());
    QCOMPARE(placedAgain, placed);
    QCOMPARE(scrolledAgain, scrolled);
}

void TestEditWindow::editKeepsCurrentCellQuietly() {
    addUsers(300);
    FakeWindowPort port;
    SharedGlobals globals;
    globals.ShowUsageGrid = true;
    SessionDatabase database(m_dir->path(), QDir(m_dir->path()).filePath("Corvana.mdb"));
    EditWindow edit(port, globals, database);
    edit.show();
    QVERIFY(QTest::qWaitForWindowActive(&edit));
    QTableView* view = edit.usageGrid()->view();
    StatsTableModel* model = edit.usageModel();
    const QModelIndex cell = model->index(200, model->fieldIndex(QStringLiteral("TotalOut")));
    view->setCurrentIndex(cell);
    view->scrollTo(cell, QAbstractItemView::PositionAtCenter);
    const int scrolled = view->verticalScrollBar()->value();
    QVERIFY(scrolled > 0);

    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    QTest::keyClick(view, Qt::Key_4);  // typing starts the editor
    auto* editor = view->viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    QTest::keyClicks(editor, QStringLiteral("711"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(model->data(cell).toInt(), 4711);  // the grid commits from its event loop
    // Whatever the commit posted has been handled before the window is looked at.
    QCoreApplication::processEvents();
    QVERIFY(port.messages.empty());
    QCOMPARE(view->currentIndex(), cell);
    QCOMPARE(view->verticalScrollBar()->value(), scrolled);
    QVERIFY(edit.isVisible());  // Enter went to the grid, not to Done
    const auto rows = TestDb::usage(QStringLiteral("Corvana.mdb"));
    const auto stored = std::find_if(rows.begin(), rows.end(), [&](const UsageRow& row) {
        return row.id == model->data(model->index(200, 0)).toString();
    });
    QCOMPARE(stored->totalOut, 4711.0);
}

void TestEditWindow::typingSurvivesRowsReadAgain() {
    // Rows that could not be read while another program wrote the file are tried again, and the
    // grid's rows counted anew, from timers: neither may put the stored value in place of what is
    // being typed, nor close the editor. A row typed into while it was blank is stored once the
    // other program has finished.
    addUsers(4 * StatsTableModel::kPageRows);
    FakeWindowPort port;
    SharedGlobals globals;
    globals.ShowUsageGrid = true;
    SessionDatabase database(m_dir->path(), QDir(m_dir->path()).filePath("Corvana.mdb"));
    EditWindow edit(port, globals, database);
    edit.show();
    QVERIFY(QTest::qWaitForWindowActive(&edit));
    QTableView* view = edit.usageGrid()->view();
    StatsTableModel* model = edit.usageModel();
    int fired = 0;
    for (QTimer* timer : model->findChildren<QTimer*>())
        connect(timer, &QTimer::timeout, this, [&fired] { ++fired; });

    QLineEdit* editor = nullptr;
    const QModelIndex cell =
        model->index(3 * StatsTableModel::kPageRows, model->fieldIndex(QStringLiteral("LastIn")));
    {
        auto other = TestDb::open(QStringLiteral("Corvana.mdb"));
        QSqlQuery q(other->database());
        QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        // A page not read yet: blank for now, to be tried again.
        view->scrollTo(cell);
        QVERIFY(!model->data(cell).isValid());
        view->setCurrentIndex(cell);
        QTest::keyClick(view, Qt::Key_4);
        editor = view->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("56"));
        QTRY_VERIFY(fired >= 1);
        QCOMPARE(editor->text(), QStringLiteral("456"));
        QVERIFY(edit.usageGrid()->editing());
        QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
    }
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(model->data(cell).toInt(), 456);
    QVERIFY(port.messages.empty());
    QTRY_VERIFY(model->data(cell.siblingAtColumn(0)).isValid());
}

void TestEditWindow::ownMessageKeepsGrid() {
    // Edit > Activity, then the Usage button: closing a refusal message leaves the Usage grid.
    RealMessagePort port;
    MainWindow main(port, m_dir->path());
    main.show();
    main.findChild<QAction*>(QStringLiteral("mnuEditActivity"))->trigger();
    EditWindow* edit = main.openEditWindow();
    QVERIFY(QTest::qWaitForWindowActive(edit));
    QTest::mouseClick(edit->findChild<QPushButton*>(QStringLiteral("cmdUsage")), Qt::LeftButton);
    QTableView* view = edit->usageGrid()->view();
    StatsTableModel* model = edit->usageModel();
    view->setCurrentIndex(model->index(0, model->fieldIndex(QStringLiteral("TotalIn"))));
    QTest::keyClick(view, Qt::Key_X);
    QTest::keyClick(view->viewport()->findChild<QLineEdit*>(), Qt::Key_Return);
    QTRY_COMPARE(port.messages.size(), size_t(1));
    edit->activateWindow();  // as the desktop does when the message box goes
    QVERIFY(QTest::qWaitForWindowActive(edit));
    QTest::qWait(100);
    QVERIFY(edit->usageGrid()->isVisible());
    QVERIFY(!edit->trafficGrid()->isVisible());
}

void TestEditWindow::cellRefusals_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal");  // a part of the message; empty: stored
    QTest::addColumn<QString>("storedId");
    QTest::newRow("not a count") << "TotalIn"
                                 << "12x"
                                 << "is not a count"
                                 << "ann@koru";
    QTest::newRow("20 digits") << "TotalIn"
                               << "12345678901234567890"
                               << "at most 9007199254740992"
                               << "ann@koru";
    QTest::newRow("largest 64-bit number") << "TotalIn"
                                           << "9223372036854775807"
                                           << "at most 9007199254740992"
                                           << "ann@koru";
    QTest::newRow("above 2^53") << "LastOut"
                                << "9007199254740993"
                                << "at most 9007199254740992"
                                << "ann@koru";
    QTest::newRow("2^53 is a count") << "TotalIn"
                                     << "9007199254740992"
                                     << ""
                                     << "ann@koru";
    QTest::newRow("empty ID") << "ID"
                              << ""
                              << "cannot be empty"
                              << "ann@koru";
    QTest::newRow("blank ID") << "ID"
                              << "   "
                              << "cannot be empty"
                              << "ann@koru";
    QTest::newRow("another row's ID in other letters") << "ID"
                                                       << "BOB@Koru"
                                                       << "\"BOB@Koru\" is already in the table"
                                                       << "ann@koru";
    QTest::newRow("own ID in other letters") << "ID"
                                             << "Ann@Koru"
                                             << ""
                                             << "Ann@Koru";
    QTest::newRow("new ID") << "ID"
                            << "zed@koru"
                            << ""
                            << "zed@koru";
}

void TestEditWindow::cellRefusals() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    QFETCH(QString, storedId);
    TestDb::addUser(QStringLiteral("Corvana.mdb"), QStringLiteral("bob@koru"), 1, 1, 1, 1);
    const QByteArray before = TestDb::fileBytes(QStringLiteral("Corvana.mdb"));
    FakeWindowPort port;
    SharedGlobals globals;
    SessionDatabase database(m_dir->path(), QDir(m_dir->path()).filePath("Corvana.mdb"));
    EditWindow edit(port, globals, database);
    StatsTableModel* model = edit.usageModel();
    QCOMPARE(model->data(model->index(0, 0)).toString(), QStringLiteral("ann@koru"));
    const QModelIndex cell = model->index(0, model->fieldIndex(field));
    const QVariant old = model->data(cell);
    QLineEdit editor;
    editor.setText(typed);
    edit.usageGrid()->view()->itemDelegate()->setModelData(&editor, model, cell);
    QCoreApplication::processEvents();  // the grid's messages come once its editor is closed
    if (refusal.isEmpty()) {
        QVERIFY(port.messages.empty());
    } else {
        QCOMPARE(port.messages.size(), size_t(1));
        QVERIFY2(port.messages[0].text.contains(refusal), qPrintable(port.messages[0].text));
        QCOMPARE(port.messages[0].style, MsgStyle::Exclamation);
        QCOMPARE(model->data(cell), old);  // the cell keeps its value
        QCOMPARE(TestDb::fileBytes(QStringLiteral("Corvana.mdb")), before);
    }
    QCOMPARE(model->data(model->index(0, 0)).toString(), storedId);
    const auto rows = TestDb::usage(QStringLiteral("Corvana.mdb"));
    QVERIFY(std::any_of(rows.begin(), rows.end(),
                        [&](const UsageRow& row) { return row.id == storedId; }));
}

void TestEditWindow::editBesideARunningCount() {
    // A count from the command line holds the database while it reads its log, here a pipe the
    // test writes only after the edit: the edit is refused at once, without the connection's
    // long wait for the lock, and the grid shows the count's values once the run has ended.
    FakeWindowPort port;
    SharedGlobals globals;
    globals.ShowUsageGrid = true;
    SessionDatabase database(m_dir->path(), QDir(m_dir->path()).filePath("Corvana.mdb"));
    EditWindow edit(port, globals, database);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    StatsTableModel* model = edit.usageModel();
    const QModelIndex totalIn = model->index(0, model->fieldIndex(QStringLiteral("TotalIn")));
    QCOMPARE(model->data(totalIn).toInt(), 11);

    const QByteArray fifo = QFile::encodeName(m_dir->filePath(QStringLiteral("mail.fifo")));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    QProcess cli;
    cli.setWorkingDirectory(m_dir->path());
    cli.start(QStringLiteral(CORVANA_CLI),
              {QStringLiteral("--db"), QStringLiteral("Corvana.mdb"), QStringLiteral("process"),
               QStringLiteral("mail.fifo")});
    QVERIFY(cli.waitForStarted());
    // Opened once a reader has the pipe open; QTRY_VERIFY looks once more after success.
    int writer = -1;
    auto openWriter = [&] {
        if (writer < 0)
            writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
    };
    QTRY_VERIFY(openWriter());
    QTRY_VERIFY(writeLocked(QStringLiteral("Corvana.mdb")));

    QLineEdit editor;
    editor.setText(QStringLiteral("500"));
    edit.usageGrid()->view()->itemDelegate()->setModelData(&editor, model, totalIn);
    QTRY_COMPARE(port.messages.size(), size_t(1));
    QVERIFY2(port.messages[0].text.contains(
                 QStringLiteral("another program is writing the database; try again when it "
                                "has finished.")),
             qPrintable(port.messages[0].text));
    QCOMPARE(model->data(totalIn).toInt(), 11);

    const QByteArray line =
        "[I] Mar 01 08:00:00 SMTP Server: New mail posted to POP3 folder. "
        "To: ann@koru, From: z@x\n";
    QCOMPARE(::write(writer, line.constData(), line.size()), ssize_t(line.size()));
    ::close(writer);
    QVERIFY(cli.waitForFinished(60000));
    QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
    QTRY_COMPARE(model->data(totalIn).toInt(), 12);
    QCOMPARE(
        model->data(totalIn.siblingAtColumn(model->fieldIndex(QStringLiteral("LastIn")))).toInt(),
        1);
}

void TestEditWindow::idEditBesideAWriteNeverWaitsLong() {
    // Another program in the middle of its commit holds even readers off. Every look at the file
    // that an edit makes (the new ID's check against the other rows included) waits only
    // briefly: the connection's usual wait, as long as the other write lasts, would freeze the
    // window. That usual wait is replaced here by a handler that tells when it is asked.
    FakeWindowPort port;
    SharedGlobals globals;
    globals.ShowUsageGrid = true;
    SessionDatabase database(m_dir->path(), QDir(m_dir->path()).filePath("Corvana.mdb"));
    EditWindow edit(port, globals, database);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    StatsTableModel* model = edit.usageModel();
    const QModelIndex id = model->index(0, model->fieldIndex(QStringLiteral("ID")));
    QCOMPARE(model->data(id).toString(), QStringLiteral("ann@koru"));
    sqlite3* handle = *static_cast<sqlite3* const*>(model->database().driver()->handle().data());
    int usualWaits = 0;

    auto other = TestDb::open(QStringLiteral("Corvana.mdb"));
    QSqlQuery q(other->database());
    QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    // The new ID is refused for the check it could not make: that program may be adding it.
    const QList<QPair<QString, QString>> edits = {
        {QStringLiteral("bob@koru"), QStringLiteral("cannot be checked against the other rows")},
        {QStringLiteral("42"), QStringLiteral("could not be stored")}};
    for (const auto& [text, said] : edits) {
        sqlite3_busy_handler(
            handle, [](void* count, int) { return ++*static_cast<int*>(count), 0; }, &usualWaits);
        QLineEdit editor;
        editor.setText(text);
        const QModelIndex cell =
            text == QStringLiteral("42") ? id.siblingAtColumn(model->fieldIndex("TotalIn")) : id;
        edit.usageGrid()->view()->itemDelegate()->setModelData(&editor, model, cell);
        QTRY_VERIFY(!port.messages.empty());
        const QString message = port.messages.back().text;
        port.messages.clear();
        QVERIFY2(message.contains(said) &&
                     message.contains(QStringLiteral("another program is writing the database")),
                 qPrintable(message));
    }
    QCOMPARE(usualWaits, 0);
    QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
    QCOMPARE(TestDb::usage(QStringLiteral("Corvana.mdb")).front().id, QStringLiteral("ann@koru"));
}

void TestEditWindow::removedRowRefusedWithoutWarnings() {
    // Typed into the grid, committed with Enter after Restart took the row away: the refusal
    // comes in a real message box, which runs an event loop of its own, the grid is read anew, and
    // Qt has nothing to complain of.
    RealMessagePort port;
    SharedGlobals globals;
    globals.ShowUsageGrid = true;
    SessionDatabase database(m_dir->path(), QDir(m_dir->path()).filePath("Corvana.mdb"));
    EditWindow edit(port, globals, database);
    edit.show();
    QVERIFY(QTest::qWaitForWindowActive(&edit));
    QTableView* view = edit.usageGrid()->view();
    StatsTableModel* model = edit.usageModel();
    view->setCurrentIndex(model->index(0, model->fieldIndex(QStringLiteral("TotalIn"))));
    // Any warning but the offscreen platform's notes on what it cannot do for a real window.
    QTest::failOnWarning(
        QRegularExpression(QStringLiteral("^(?!This plugin does not support ).*")));
    QTest::keyClick(view, Qt::Key_7);
    auto* typed = view->viewport()->findChild<QLineEdit*>();
    QVERIFY(typed);
    FakePort restartPort;
    restartPort.answers.push_back(MsgAnswer::Yes);
    Restart(restartPort, QStringLiteral("Corvana.mdb"),
            [] { return QDateTime::currentDateTime(); });
    QVERIFY(TestDb::usage(QStringLiteral("Corvana.mdb")).empty());
    QTest::keyClick(typed, Qt::Key_Return);
    QTRY_COMPARE(port.messages.size(), size_t(1));
    QCOMPARE(port.messages[0].text,
             QStringLiteral("The change could not be stored in the statistics database \"%1\": "
                            "the row is no longer in the table.")
                 .arg(QDir::toNativeSeparators(QDir(m_dir->path()).filePath("Corvana.mdb"))));
    QTRY_COMPARE(model->rowCount(), 0);
    QVERIFY(edit.isVisible());
}

void TestEditWindow::gridTextsShownWhole() {
    // The largest count everywhere: no heading is clipped and no count cut short, at the
    // screen's pixels per inch (this test runs once more at 192).
    const int expectedDpi = qEnvironmentVariableIntValue("CORVANA_TEST_DPI");
    const QString largest = QStringLiteral("9007199254740992");
    {
        auto db = TestDb::open(QStringLiteral("Corvana.mdb"));
        QSqlQuery q(db->database());
        QVERIFY(q.exec(QStringLiteral("UPDATE Usage SET TotalIn = %1, TotalOut = %1, LastIn = %1, "
                                      "LastOut = %1")
                           .arg(largest)));
        QVERIFY(
            q.exec(QStringLiteral("UPDATE Traffic SET InCount = %1, OutCount = %1").arg(largest)));
    }
    FakeWindowPort port;
    SharedGlobals globals;
    SessionDatabase database(m_dir->path(), QDir(m_dir->path()).filePath("Corvana.mdb"));
    EditWindow edit(port, globals, database);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QCOMPARE(edit.logicalDpiX(), expectedDpi ? expectedDpi : edit.logicalDpiX());
    for (DataGrid* grid : {edit.trafficGrid(), edit.usageGrid()}) {
        grid == edit.usageGrid()
            ? edit.findChild<QPushButton*>(QStringLiteral("cmdUsage"))->click()
            : edit.findChild<QPushButton*>(QStringLiteral("cmdTraffic"))->click();
        QTableView* view = grid->view();
        auto* model = qobject_cast<StatsTableModel*>(view->model());
        QHeaderView* header = view->horizontalHeader();
        const int first = model->visibleColumns()[0];
        for (int column : model->visibleColumns()) {
            const QString heading = model->headerData(column, Qt::Horizontal).toString();
            if (column != first || grid == edit.trafficGrid()) {  // User ID follows the window
                // As the header cuts a heading short: to the section less its margins.
                QStyleOptionHeader option;
                option.initFrom(header);
                option.rect = QRect(0, 0, view->columnWidth(column), header->height());
                option.text = heading;
                const QRect label =
                    header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
                QVERIFY2(option.fontMetrics.horizontalAdvance(heading) <= label.width(),
                         qPrintable(heading));
            }
            if (!model->isCountColumn(column))
                continue;
            const QModelIndex cell = model->index(0, column);
            QCOMPARE(cell.data().toString(), largest);
            QStyleOptionViewItem option;
            option.initFrom(view);
            option.font = view->font();
            option.fontMetrics = QFontMetrics(view->font());
            option.locale.setNumberOptions(QLocale::OmitGroupSeparator);  // as views show them
            const int needed = view->itemDelegate()->sizeHint(option, cell).width();
            QVERIFY2(needed <= view->columnWidth(column) - 1, qPrintable(heading));
        }
        // The Traffic grid has no scroll bar: its last column is seen whole.
        const int last = model->visibleColumns().last();
        if (grid == edit.trafficGrid())
            QVERIFY(view->columnViewportPosition(last) + view->columnWidth(last) <=
                    view->viewport()->width() + 1);
        keepPicture(
            &edit,
            QStringLiteral("edit-%1-%2dpi.png").arg(model->tableName()).arg(edit.logicalDpiX()));
    }
}

void TestEditWindow::keyboardReachesTheCells() {
    // Done, Traffic, Usage, then the grid on view: Alt+U, three Tabs, an arrow and a digit
    // start an edit of the Usage grid's cell, and Enter stores it; Tab then leaves the grid.
    FakeWindowPort port;
    SharedGlobals globals;
    globals.ShowTrafficGrid = true;
    SessionDatabase database(m_dir->path(), QDir(m_dir->path()).filePath("Corvana.mdb"));
    EditWindow edit(port, globals, database);
    edit.show();
    QVERIFY(QTest::qWaitForWindowActive(&edit));
    auto* done = edit.findChild<QPushButton*>(QStringLiteral("cmdQuit"));
    QCOMPARE(QApplication::focusWidget(), done);
    edit.resize(edit.size() + QSize(40, 30));  // laid out anew, the buttons hidden meanwhile
    QCOMPARE(QApplication::focusWidget(), done);
    QTest::keyClick(&edit, Qt::Key_U, Qt::AltModifier);
    QTRY_VERIFY(edit.usageGrid()->isVisible());
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTableView* view = edit.usageGrid()->view();
    QCOMPARE(QApplication::focusWidget(), view);
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_7);
    auto* editor = view->viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(TestDb::usage(QStringLiteral("Corvana.mdb"))[0].lastIn, 7.0);
    QTRY_COMPARE(QApplication::focusWidget(), view);
    QTest::keyClick(view, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), done);
}

QTEST_MAIN(TestEditWindow)
#include "tst_editwindow.moc"
