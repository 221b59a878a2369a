#include "maintenance/EditWindow.h"
#include "maintenance/StatsTableModel.h"
#include "app/AboutWindow.h"
#include "app/MainWindow.h"
#include "support/FakeWindowPort.h"
#include "support/TempCurrentDir.h"
#include "support/TestDb.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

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
    void aboutWindow();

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
    EditWindow edit(port, globals, m_dir->path());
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
}

void TestEditWindow::gridSizesFollowWindow() {
    FakeWindowPort port;
    SharedGlobals globals;
    EditWindow edit(port, globals, m_dir->path());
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

QTEST_MAIN(TestEditWindow)
#include "tst_editwindow.moc"
