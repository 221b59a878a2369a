#include "app/ui/AboutWindow.h"
#include "app/ui/MainWindow.h"
#include "ground/ui/QtWindowPort.h"
#include "maintenance/StatsTableModel.h"
#include "maintenance/ui/EditWindow.h"
#include "store/SessionDatabase.h"
#include "support/FakeWindowPort.h"
#include "support/TempCurrentDir.h"
#include "support/TestDb.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWindow>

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
    void ownMessageKeepsGrid();
    void cellRefusals_data();
    void cellRefusals();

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
    QVERIFY(QTest::qWaitForWindowActive(edit));
    QTRY_VERIFY(edit->trafficGrid()->isVisible());
    QVERIFY(!edit->usageGrid()->isVisible());
    QCOMPARE(edit->windowTitle(), QStringLiteral("Corvana for KORU Edit"));
    QCOMPARE(edit->trafficGrid()->caption()->text(), QStringLiteral("Traffic Activity"));
    QCOMPARE(visibleHeadings(edit->trafficGrid()),
             (QStringList{"Month", "Messages Send", "Messages Received"}));

    QTest::mouseClick(edit->findChild<QPushButton*>(QStringLiteral("cmdQuit")), Qt::LeftButton);
    QVERIFY(!edit->isVisible());

    main.findChild<QAction*>(QStringLiteral("mnuEditUsage"))->trigger();
    QCOMPARE(port.modalShown.size(), 1);
    QCOMPARE(port.modalShown[0], edit);  // the same window: columns are not added twice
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
    QCOMPARE(port.messages.size(), size_t(1));
    QVERIFY(port.messages[0].text.contains(QStringLiteral("12x")));
    QCOMPARE(TestDb::usage(QStringLiteral("Corvana.mdb"))[0].totalIn, 11.0);

    editor.setText(QStringLiteral("500"));
    delegate->setModelData(&editor, model, totalIn);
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
    // A window of its own, not kept above the main window: either comes to the front.
    QVERIFY(!edit->parentWidget());
    QVERIFY(!edit->windowHandle()->transientParent());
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
    QCOMPARE(port.messages.size(), size_t(2));
    QVERIFY2(port.messages[1].text.contains(QStringLiteral("no longer in the table")),
             qPrintable(port.messages[1].text));
    QCOMPARE(model->rowCount(), 4 * StatsTableModel::kPageRows);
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
    QTest::qWait(50);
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

QTEST_MAIN(TestEditWindow)
#include "tst_editwindow.moc"
