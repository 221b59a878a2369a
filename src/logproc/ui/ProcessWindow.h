#pragma once

#include "ground/modShared.h"
#include "logproc/ProcessLayout.h"
#include "logproc/ProcessingRun.h"

#include <QDialog>

class SessionDatabase;

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class UiPort;
struct RunDisplay;

// frmProcess: runs a mail log through the statistics and shows how far it has come.
class ProcessWindow : public QDialog {
    Q_OBJECT

public:
    ProcessWindow(UiPort& port, const SharedGlobals& globals, ProcessingRun::Clock clock,
                  QWidget* parent = nullptr);

    void enableStart();
    // Where the run counts when the current folder holds no "Corvana.mdb" (DataFolder.h).
    void setDataFolder(const QString& folder) { m_dataFolder = folder; }
    // The session's database, which the run counts into; without one, as setDataFolder says.
    void setDatabase(SessionDatabase* database) { m_database = database; }
    bool isRunning() const { return m_running; }

signals:
    void runFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void createControls();
    void applyLayout();
    void showDisplay(const RunDisplay& display);
    void endRun();

    void cmdStartProcessing_Click();
    void cmdQuitProcessing_Click();

    UiPort& m_port;
    const SharedGlobals& m_globals;
    ProcessingRun::Clock m_clock;
    QString m_dataFolder;
    SessionDatabase* m_database = nullptr;
    ProcessLayout m_layout;
    bool m_running = false;
    int m_progressShift = 0;

    QLineEdit* m_txtStartingDate = nullptr;
    QLineEdit* m_txtEndingDate = nullptr;
    QLineEdit* m_txtNoInThisMonth = nullptr;
    QLineEdit* m_txtNoInTotal = nullptr;
    QLineEdit* m_txtNoOutThisMonth = nullptr;
    QLineEdit* m_txtNoOutTotal = nullptr;
    QLineEdit* m_txtCurrentIn = nullptr;
    QLineEdit* m_txtCurrentOut = nullptr;
    QProgressBar* m_pbMailLog = nullptr;
    QPushButton* m_cmdStartProcessing = nullptr;
    QPushButton* m_cmdQuitProcessing = nullptr;
};
