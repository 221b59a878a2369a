#pragma once

#include "reports/MonthList.h"

#include <QDialog>

class QComboBox;
class QRadioButton;

// View > Top 100 of Months: picks a month or a range of the kept history, receivers or writers,
// by address or by domain. OK hands the choice on through chosen(); the list itself is the main
// window's to show.
class MonthReportDialog : public QDialog {
    Q_OBJECT

public:
    // The months offered run from first to last (year * 100 + month); both start at last.
    MonthReportDialog(int first, int last, QWidget* parent = nullptr);

    ListRequest request() const;
    // Starts from an earlier choice; months the history no longer offers stay at their default.
    void choose(const ListRequest& earlier);

signals:
    void chosen(const ListRequest& request);

private:
    void accept() override;

    QComboBox* m_cboFrom = nullptr;
    QComboBox* m_cboTo = nullptr;
    QRadioButton* m_optReceivers = nullptr;
    QRadioButton* m_optWriters = nullptr;
    QRadioButton* m_optByAddress = nullptr;
    QRadioButton* m_optByDomain = nullptr;
};
