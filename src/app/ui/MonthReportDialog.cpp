/*
 * Builds the Top 100 of Months dialog: two combo boxes of months from first to last, each item
 * carrying its month value as data, and two radio pairs for list and grouping. Signals between the
 * boxes keep From from lying after To. request() turns the current widgets into a ListRequest, and
 * choose() sets them back from an earlier one. accept() reads the request before closing and emits
 * chosen() after.
 */
#include "app/ui/MonthReportDialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QComboBox* monthBox(const char* name, int first, int last, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    // Months advance with AddMonths rather than by adding one, since year * 100 + month values
    // jump at each year end. If first lies after last, the box stays empty.
    for (int m = first; m <= last; m = AddMonths(m, 1))
        box->addItem(MonthText(m), m);
    // The last month is selected, so both boxes open on the newest month.
    box->setCurrentIndex(box->count() - 1);
    return box;
}

QRadioButton* option(const char* name, const QString& caption, QWidget* parent) {
    auto* button = new QRadioButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// Two choices side by side in a titled frame; the first is checked.
QGroupBox* pair(const QString& title, QRadioButton* a, QRadioButton* b, QWidget* parent) {
    auto* group = new QGroupBox(title, parent);
    auto* row = new QHBoxLayout(group);
    row->addWidget(a);
    row->addWidget(b);
    // The stretch keeps the two buttons together at the left of the frame.
    row->addStretch();
    a->setChecked(true);
    return group;
}

}  // namespace

MonthReportDialog::MonthReportDialog(int first, int last, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmMonthReport"));
    setWindowTitle(tr("Top 100 of Months"));
    m_cboFrom = monthBox("cboFrom", first, last, this);
    m_cboTo = monthBox("cboTo", first, last, this);
    m_optReceivers = option("optReceivers", tr("&Receivers"), this);
    m_optWriters = option("optWriters", tr("&Writers"), this);
    m_optByAddress = option("optByAddress", tr("By &address"), this);
    m_optByDomain = option("optByDomain", tr("By &domain"), this);

    auto* months = new QFormLayout;
    months->addRow(tr("&From:"), m_cboFrom);
    months->addRow(tr("&To:"), m_cboTo);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cmdOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &MonthReportDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &MonthReportDialog::reject);
    // A range that would end before it begins is kept from being picked.
    connect(m_cboFrom, &QComboBox::currentIndexChanged, this, [this](int from) {
        // Indexes stand for month order because the items were added in ascending order. For
        // example, moving From to index 5 while To sits at 3 pulls To up to 5.
        if (m_cboTo->currentIndex() < from)
            m_cboTo->setCurrentIndex(from);
    });
    connect(m_cboTo, &QComboBox::currentIndexChanged, this, [this](int to) {
        // The change made here fires the other handler, which then finds the pair in order and
        // stops.
        if (m_cboFrom->currentIndex() > to)
            m_cboFrom->setCurrentIndex(to);
    });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(months);
    layout->addWidget(pair(tr("List"), m_optReceivers, m_optWriters, this));
    layout->addWidget(pair(tr("Group"), m_optByAddress, m_optByDomain, this));
    layout->addWidget(buttons);
    // Wide enough for the window manager to show the title whole beside its buttons.
    const int titleRoom =
        fontMetrics().horizontalAdvance(windowTitle()) + 26 * fontMetrics().averageCharWidth();
    // The fixed spacer sets a minimum width: the title's width plus room for 26 average
    // characters.
    layout->addSpacerItem(new QSpacerItem(titleRoom, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    // The dialog takes its layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

ListRequest MonthReportDialog::request() const {
    ListRequest r;
    // Only two report kinds are offered: Writers maps to "total-out" and anything else to
    // "total-in".
    r.kind = FindReportByCliName(m_optWriters->isChecked() ? QStringLiteral("total-out")
                                                           : QStringLiteral("total-in"));
    // The months come from the items' data, not their indexes, so they are real month values.
    r.months = {m_cboFrom->currentData().toInt(), m_cboTo->currentData().toInt()};
    r.byDomain = m_optByDomain->isChecked();
    return r;
}

void MonthReportDialog::choose(const ListRequest& earlier) {
    const int from = m_cboFrom->findData(earlier.months.from);
    const int to = m_cboTo->findData(earlier.months.to);
    // Both months must still be offered, or neither is changed, which avoids a half-restored
    // range.
    if (from >= 0 && to >= 0) {
        m_cboFrom->setCurrentIndex(from);
        m_cboTo->setCurrentIndex(to);
    }
    // Checking one button of a pair unchecks its partner in the same group box.
    const bool writers = earlier.kind == FindReportByCliName(QStringLiteral("total-out"));
    (writers ? m_optWriters : m_optReceivers)->setChecked(true);
    (earlier.byDomain ? m_optByDomain : m_optByAddress)->setChecked(true);
}

void MonthReportDialog::accept() {
    const ListRequest chosenRequest = request();
    // The request is read before the dialog is accepted, and chosen is emitted only after accept()
    // has run.
    QDialog::accept();
    emit chosen(chosenRequest);
}
