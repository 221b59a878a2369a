#include "maintenance/ui/EditWindow.h"

#include "ground/CountLimit.h"
#include "ground/Fonts.h"
#include "ground/UiPort.h"
#include "ground/ui/OnScreen.h"
#include "maintenance/StatsTableModel.h"
#include "maintenance/ui/CountDelegate.h"
#include "store/DataFolder.h"
#include "store/SessionDatabase.h"
#include "store/StatsDb.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QWindow>

namespace {

// How often an open window looks for what other programs wrote to the file.
constexpr int kWatchMs = 1000;

}  // namespace

DataGrid::DataGrid(const QString& caption, QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    m_caption = new QLabel(caption, this);
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setAutoFillBackground(true);
    m_caption->setBackgroundRole(QPalette::Button);
    m_view = new GridView(this);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setFont(Fonts::msSansSerif(8.25));
    m_view->horizontalHeader()->setFont(Fonts::msSansSerif(8.25));
    m_view->verticalHeader()->hide();  // no record selectors
    m_view->setWordWrap(false);
    // A data row as high as the grid font needs, as the classic grids had.
    const int row = QFontMetrics(m_view->font()).height() + 4;
    m_view->verticalHeader()->setMinimumSectionSize(row / 2);
    m_view->verticalHeader()->setDefaultSectionSize(row);
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);  // rows can be sized
    m_view->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
}

int DataGrid::rowHeight() const {
    return m_view->verticalHeader()->defaultSectionSize();
}

int DataGrid::wholeTextWidth(int column, bool counts) const {
    // A heading is cut short where it is wider than the section less the header's margins.
    const QHeaderView* header = m_view->horizontalHeader();
    const QString heading = m_view->model()->headerData(column, Qt::Horizontal).toString();
    const int width = QFontMetrics(header->font()).horizontalAdvance(heading) +
                      2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) +
                      2;
    if (!counts)
        return width;
    // As the grid's cells draw it: the text between the item margins, and the grid line.
    const auto* delegate = qobject_cast<QStyledItemDelegate*>(m_view->itemDelegate());
    const QVariant largest = qlonglong(CountLimit::kMax);
    QLocale locale = m_view->locale();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);  // as item views show numbers
    const QString text = delegate ? delegate->displayText(largest, locale) : largest.toString();
    const int margin =
        m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 1;
    const int cell = QFontMetrics(m_view->font()).horizontalAdvance(text) + 2 * margin + 1 + 2;
    return std::max(width, cell);
}

void DataGrid::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    const int f = frameWidth();
    const int row = rowHeight();
    m_caption->setGeometry(f, f, width() - 2 * f, row);
    m_view->setGeometry(f, f + row, width() - 2 * f, std::max(0, height() - 2 * f - row));
    m_view->horizontalHeader()->setFixedHeight(row);
}

EditWindow::EditWindow(UiPort& port, const SharedGlobals& globals, SessionDatabase& database,
                       QWidget* parent)
    : QDialog(parent), m_port(port), m_globals(globals) {
    setObjectName(QStringLiteral("frmEdit"));
    setWindowTitle(tr("Corvana for KORU Edit"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    // The title-bar close unloads the window (closeEvent); Done only hides it. Not through
    // WA_DeleteOnClose: a modal show would then delete the window when Done hides it.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &EditWindow::noteFocusWindow);

    m_dbgTraffic = new DataGrid(tr("Traffic Activity"), this);
    m_dbgTraffic->setObjectName(QStringLiteral("dbgTraffic"));
    m_dbgTraffic->view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_dbgTraffic->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_dbgTraffic->hide();
    m_dbgUsage = new DataGrid(tr("Usage by Account"), this);
    m_dbgUsage->setObjectName(QStringLiteral("dbgUsage"));
    m_dbgUsage->view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_dbgUsage->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_dbgUsage->hide();

    auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    m_cmdTraffic = button("cmdTraffic", tr("&Traffic"));
    m_cmdUsage = button("cmdUsage", tr("&Usage"));
    m_cmdQuit = button("cmdQuit", tr("&Done"));
    m_cmdTraffic->setAutoDefault(false);
    m_cmdUsage->setAutoDefault(false);
    m_cmdQuit->setDefault(true);
    setTabOrder(m_cmdQuit, m_cmdTraffic);
    setTabOrder(m_cmdTraffic, m_cmdUsage);
    setTabOrder(m_cmdUsage, m_dbgTraffic->view());
    setTabOrder(m_dbgTraffic->view(), m_dbgUsage->view());
    // Tab goes on along that order, out of a grid as into it; the arrow keys move between cells.
    // The window opens with the focus where the order begins, on Done.
    m_dbgTraffic->view()->setTabKeyNavigation(false);
    m_dbgUsage->view()->setTabKeyNavigation(false);
    m_cmdQuit->setFocus();
    connect(m_cmdTraffic, &QPushButton::clicked, this, &EditWindow::cmdTraffic_Click);
    connect(m_cmdUsage, &QPushButton::clicked, this, &EditWindow::cmdUsage_Click);
    connect(m_cmdQuit, &QPushButton::clicked, this, &EditWindow::cmdQuit_Click);
    connect(m_dbgTraffic->view(), &QTableView::clicked, m_dbgTraffic, &QWidget::show);
    m_watch = new QTimer(this);
    m_watch->setInterval(kWatchMs);
    connect(m_watch, &QTimer::timeout, this, &EditWindow::readOutsideWrites);
    m_watch->start();

    Form_Load(database);

    const double dpi = logicalDpiX();
    // Tall enough for the Traffic grid's fifteen rows, since it has no scroll bar.
    const double innerHeight =
        std::max(kEditWindowHeight - Twips::kFrameHeight,
                 1500 + 15 * Twips::fromPixels(m_dbgTraffic->rowHeight(), dpi));
    resize(Twips::toPixels(kEditWindowWidth - Twips::kFrameWidth, dpi),
           Twips::toPixels(innerHeight, dpi));
    MoveOntoScreen(
        this, QPoint(Twips::toPixels(kEditWindowLeft, dpi), Twips::toPixels(kEditWindowTop, dpi)));
}

EditWindow::~EditWindow() {
    // The models use the connection, so they go before it does.
    delete m_usageModel;
    delete m_trafficModel;
    m_usageModel = m_trafficModel = nullptr;
}

void EditWindow::Form_Load(SessionDatabase& database) {
    QString error;
    const QString path = database.toWrite(&error);
    if (!path.isEmpty())
        m_db = StatsDb::open(path, &error);
    if (!m_db) {
        m_port.message(error, MsgStyle::Critical, tr("Error"));
        return;
    }
    m_trafficModel = new StatsTableModel(StatsTableModel::Table::Traffic, m_db->database());
    m_usageModel = new StatsTableModel(StatsTableModel::Table::Usage, m_db->database());
    setUpGrid(m_dbgTraffic, m_trafficModel);
    setUpGrid(m_dbgUsage, m_usageModel);

    const double dpi = logicalDpiX();
    const double monthColumn = Twips::fromPixels(
        m_dbgTraffic->view()->columnWidth(m_trafficModel->visibleColumns()[0]), dpi);
    m_layout.trafficGrid.width = TrafficGridWidth(monthColumn);
    m_layout.usageGrid.left = 500;
    m_layout.usageGrid.top = 500;
}

void EditWindow::setUpGrid(DataGrid* grid, StatsTableModel* model) {
    QTableView* view = grid->view();
    view->setModel(model);
    model->postponeRereadsWhile([grid] { return grid->editing(); });
    view->setItemDelegate(new CountDelegate(m_port, *model, view));
    const QList<int> visible = model->visibleColumns();
    for (int column = 0; column < model->columnCount(); ++column)
        view->setColumnHidden(column, !visible.contains(column));
    // Show the columns in their grid order, whatever the table's order.
    QHeaderView* header = view->horizontalHeader();
    for (int i = 0; i < visible.size(); ++i)
        header->moveSection(header->visualIndex(visible[i]), i);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Design widths, widened where a heading or the largest count would not show whole. The
    // Traffic grid's three columns stay of one width, so that the grid is three of them wide.
    const int designWidth = Twips::toPixels(kEditDesignColumnWidth, logicalDpiX());
    int common = designWidth;
    for (int column : visible) {
        const int width =
            std::max(designWidth, grid->wholeTextWidth(column, model->isCountColumn(column)));
        view->setColumnWidth(column, width);
        common = std::max(common, width);
    }
    if (grid == m_dbgTraffic) {
        for (int column : visible)
            view->setColumnWidth(column, common);
    }
}

void EditWindow::readOutsideWrites() {
    if (!isVisible())
        return;
    // Never under an open editor: reading the rows anew would put the stored value in its place.
    if (m_usageModel && !m_dbgUsage->editing())
        m_usageModel->readOutsideWrites();
    if (m_trafficModel && !m_dbgTraffic->editing())
        m_trafficModel->readOutsideWrites();
}

void EditWindow::prepareOpening(Opening opening, QWidget* owner) {
    // Some window managers keep a dialog-type window without an owner above every window of
    // the program; beside the main window the edit window must stack as any other window.
    const Qt::WindowType type = opening == Opening::Modal ? Qt::Dialog : Qt::Window;
    if (isVisible())
        return;  // already standing as it was opened
    if (windowType() != type)
        setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | type);
    winId();  // the native window, to be told its owner
    QWindow* ownerWindow = owner ? owner->window()->windowHandle() : nullptr;
    windowHandle()->setTransientParent(opening == Opening::Modal ? ownerWindow : nullptr);
}

void EditWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    applyLayout();
}

void EditWindow::applyLayout() {
    const double dpi = logicalDpiX();
    m_layout = LayoutEditWindow(m_layout, Twips::fromPixels(width(), dpi),
                                Twips::fromPixels(height(), dpi), isMinimized(),
                                Twips::fromPixels(m_dbgUsage->rowHeight(), dpi),
                                Twips::fromPixels(m_dbgTraffic->rowHeight(), dpi));
    // Hiding a button takes the focus from it: the button that had it gets it back.
    QWidget* const focused = focusWidget();
    for (QPushButton* b : {m_cmdTraffic, m_cmdUsage, m_cmdQuit})
        b->hide();
    m_dbgUsage->setGeometry(Twips::toPixels(m_layout.usageGrid, dpi));
    m_dbgTraffic->setGeometry(Twips::toPixels(m_layout.trafficGrid, dpi));
    m_cmdTraffic->setGeometry(Twips::toPixels(m_layout.cmdTraffic, dpi));
    m_cmdUsage->setGeometry(Twips::toPixels(m_layout.cmdUsage, dpi));
    m_cmdQuit->setGeometry(Twips::toPixels(m_layout.cmdQuit, dpi));
    if (m_usageModel)
        m_dbgUsage->view()->setColumnWidth(m_usageModel->visibleColumns()[0],
                                           Twips::toPixels(m_layout.usageFirstColumnWidth, dpi));
    for (QPushButton* b : {m_cmdTraffic, m_cmdUsage, m_cmdQuit}) {
        b->show();
        if (b == focused)
            b->setFocus();
    }
}

bool EditWindow::event(QEvent* event) {
    // Showing the window is how an opening command activates it; some platforms send no fresh
    // activation for a window shown again. Coming back from one of its own message boxes is
    // no activation: the grid the user was editing stays.
    if ((event->type() == QEvent::WindowActivate && !m_backFromOwnDialog) ||
        event->type() == QEvent::Show)
        applyGridFlags();
    if (event->type() == QEvent::Show)
        QTimer::singleShot(0, this, &EditWindow::readOutsideWrites);
    return QDialog::event(event);
}

void EditWindow::noteFocusWindow(QWindow* focus) {
    if (!focus || focus == windowHandle())
        return;
    bool own = false;
    for (QWindow* w = focus->transientParent(); w && !own; w = w->transientParent())
        own = w == windowHandle();
    m_backFromOwnDialog = own;
}

void EditWindow::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);
    if (event->isAccepted())
        deleteLater();
}

void EditWindow::applyGridFlags() {
    if (m_globals.ShowUsageGrid) {
        m_dbgUsage->show();
        m_dbgTraffic->hide();
    } else if (m_globals.ShowTrafficGrid) {
        m_dbgUsage->hide();
        m_dbgTraffic->show();
    }
}

void EditWindow::cmdUsage_Click() {
    m_dbgTraffic->hide();
    m_dbgUsage->show();
}

void EditWindow::cmdTraffic_Click() {
    m_dbgTraffic->show();
    m_dbgUsage->hide();
}

void EditWindow::cmdQuit_Click() {
    hide();
}
