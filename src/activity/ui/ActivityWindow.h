#pragma once

#include "activity/ActivityData.h"

#include <QDialog>
#include <QImage>

class SessionDatabase;

class QLabel;
class QPushButton;
class UiPort;

// The plot: a framed area that repaints itself from the image the chart was last drawn into.
class PlotArea : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;
    QImage backing;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// frmActivity: the twelve months as two step lines over a grid.
class ActivityWindow : public QDialog {
    Q_OBJECT

public:
    ActivityWindow(UiPort& port, SessionDatabase& database, QWidget* parent = nullptr);

    // Form_Load: reads the counts once per program run.
    void load();
    const ActivityData& data() const { return m_data; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void createControls();
    void DrawChart();
    void cmdClose_Click();
    void cmdPrint_Click();

    UiPort& m_port;
    SessionDatabase& m_database;
    ActivityData m_data;

    PlotArea* m_picBackground = nullptr;
    QList<QLabel*> m_lblMonth;
    QList<QLabel*> m_lblValue;
    QLabel* m_legendReceived = nullptr;
    QLabel* m_legendSent = nullptr;
    QPushButton* m_cmdClose = nullptr;
    QPushButton* m_cmdPrint = nullptr;
};
