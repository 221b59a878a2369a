#pragma once

#include "ground/modShared.h"
#include "maintenance/EditLayout.h"

#include <QDialog>
#include <QFrame>
#include <QTableView>

#include <memory>

class SessionDatabase;

class QLabel;
class QPushButton;
class QTimer;
class QWindow;
class StatsDb;
class StatsTableModel;
class UiPort;

// A table view that says whether one of its cells is being edited.
class GridView : public QTableView {
    Q_OBJECT

public:
    using QTableView::QTableView;
    bool editing() const { return state() == QAbstractItemView::EditingState; }
};

// A grid with its caption line above the column headings.
class DataGrid : public QFrame {
    Q_OBJECT

public:
    DataGrid(const QString& caption, QWidget* parent);
    QTableView* view() const { return m_view; }
    QLabel* caption() const { return m_caption; }
    bool editing() const { return m_view->editing(); }
    // Height of one data row, in pixels; the caption and the headings take one row each.
    int rowHeight() const;
    // The narrowest width, in pixels, at which column shows its heading on its one line and,
    // for a column of counts, the largest count without cutting a digit.
    int wholeTextWidth(int column, bool counts) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_caption;
    GridView* m_view;
};

// frmEdit: the Usage and Traffic tables in editable grids, one visible at a time.
class EditWindow : public QDialog {
    Q_OBJECT

public:
    // Works on the session's database, the one the lists and the chart show.
    EditWindow(UiPort& port, const SharedGlobals& globals, SessionDatabase& database,
               QWidget* parent = nullptr);
    ~EditWindow() override;

    DataGrid* usageGrid() const { return m_dbgUsage; }
    DataGrid* trafficGrid() const { return m_dbgTraffic; }
    StatsTableModel* usageModel() const { return m_usageModel; }
    StatsTableModel* trafficModel() const { return m_trafficModel; }
    const EditLayout& layout() const { return m_layout; }

    // Activate: the opening command's flags choose the grid.
    void applyGridFlags();

    enum class Opening { Modal, Beside };
    // Called before the window is shown. Shown modally it stays above owner, as a dialog of
    // it does; shown beside it, it is an ordinary window that either window can cover.
    void prepareOpening(Opening opening, QWidget* owner);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Load(SessionDatabase& database);
    void setUpGrid(DataGrid* grid, StatsTableModel* model);
    void applyLayout();
    void readOutsideWrites();

    void cmdUsage_Click();
    void cmdTraffic_Click();
    void cmdQuit_Click();
    void noteFocusWindow(QWindow* focus);

    UiPort& m_port;
    const SharedGlobals& m_globals;
    EditLayout m_layout;
    bool m_backFromOwnDialog = false;
    std::unique_ptr<StatsDb> m_db;
    StatsTableModel* m_usageModel = nullptr;
    StatsTableModel* m_trafficModel = nullptr;

    DataGrid* m_dbgUsage = nullptr;
    DataGrid* m_dbgTraffic = nullptr;
    QPushButton* m_cmdTraffic = nullptr;
    QPushButton* m_cmdUsage = nullptr;
    QPushButton* m_cmdQuit = nullptr;
    QTimer* m_watch = nullptr;
};
