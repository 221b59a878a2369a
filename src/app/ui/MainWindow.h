#pragma once

#include "app/MainLayout.h"
#include "app/ReportBoxText.h"
#include "ground/modShared.h"
#include "logproc/LogCommands.h"
#include "logproc/ProcessingRun.h"
#include "reports/MonthList.h"
#include "store/SessionDatabase.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class AboutWindow;
class ActivityWindow;
class EditWindow;
class ProcessWindow;
class ReadMeWindow;
class WindowPort;

// frmCorvana: the start-up window with the menu, the report box and its two buttons.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // database: the file given on the command line, which the whole session then uses; empty
    // for the one the first command finds.
    MainWindow(WindowPort& port, QString programDir, QString database = {},
               QWidget* parent = nullptr);
    const SessionDatabase& database() const { return m_database; }
    ~MainWindow() override;

    SharedGlobals& globals() { return m_globals; }
    EditWindow* openEditWindow() const;
    // The report box's text with CR LF line ends, as Save and Print take it.
    QString reportText() const;
    void setReportText(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createActions();
    void createMenus();
    void createControls();
    void applyLayout();

    ProcessWindow* processWindow();

    void showReport(const char* menuName);
    void mnuMonthReport_Click();
    // Lets show change the report box's state, then shows what it changed.
    void updateReportBox(const std::function<void(struct ReportBoxState&)>& show);
    void showListReport(const QString& dbPath, const struct ListRequest& request);
    void cmdSave_Click();
    void cmdPrint_Click();
    void mnuActivity_Click();
    EditWindow* editWindow();
    void mnuEditUsage_Click();
    void mnuEditActivity_Click();
    void mnuRestart_Click();
    void mnuAbout_Click();
    void mnuOpen_Click();
    void mnuProcess_Click();
    void mnuExportHtml_Click();
    void mnuExit_Click();
    void mnuReadMe_Click();
    void showReadMeHere(const QString& path);

    WindowPort& m_port;
    const QString m_programDir;
    SessionDatabase m_database;
    SharedGlobals m_globals;
    MainLayout m_layout;
    ProcessingRun::Clock m_clock = &QDateTime::currentDateTime;
    SelectLogDialogState m_selectLogDialog;
    ProcessWindow* m_process = nullptr;
    ActivityWindow* m_activity = nullptr;
    QPointer<EditWindow> m_edit;  // gone when the user closes it from the title bar
    AboutWindow* m_about = nullptr;
    ReadMeWindow* m_readMe = nullptr;
    QString m_saveDialogFileName;                   // cdSaveReport's file name
    QString m_htmlDialogFileName;                   // the report page's file, as last chosen
    std::optional<ListRequest> m_lastMonthRequest;  // the month list's dialog starts from it

    QWidget* m_client = nullptr;
    QPlainTextEdit* m_txtReport = nullptr;
    ReportBoxText m_reportText;  // the report whole, for lines the box shows shortened
    QPushButton* m_cmdPrint = nullptr;
    QPushButton* m_cmdSave = nullptr;
    QLabel* m_lblCopyright = nullptr;

    // The menu commands, under the names the menus give them.
    struct MenuActions {
        QAction* mnuOpen = nullptr;
        QAction* mnuExportHtml = nullptr;
        QAction* mnuExit = nullptr;
        QAction* mnuActivity = nullptr;
        QAction* mnuLatestIn = nullptr;
        QAction* mnuLatestOut = nullptr;
        QAction* mnuTotalIn = nullptr;
        QAction* mnuTotalOut = nullptr;
        QAction* mnuMonthReport = nullptr;
        QAction* mnuEditUsage = nullptr;
        QAction* mnuEditActivity = nullptr;
        QAction* mnuRestart = nullptr;
        QAction* mnuProcess = nullptr;
        QAction* mnuReadMe = nullptr;
        QAction* mnuAbout = nullptr;
    };
    MenuActions m_menu;
};
