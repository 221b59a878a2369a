/*
 * Runs the activity chart dialog. The constructor creates the controls once, and load() fills
 * m_data from the session database. Every resize recomputes the whole layout through ComputeChart
 * and moves the widgets to its pixel rectangles. The plot is painted into an offscreen image that
 * PlotArea only blits, so a repaint does no chart work. Print grabs the dialog as it is shown and
 * hands that picture to the port's print call.
 */
#include "activity/ui/ActivityWindow.h"

#include "activity/ChartGeometry.h"
#include "activity/ChartPainter.h"
#include "ground/Fonts.h"
#include "ground/UiPort.h"
#include "ground/ui/OnScreen.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {
// Width of the plot's frame in pixels. DrawChart converts it to twips for ComputeChart and takes
// it off each side of the plot widget when sizing the image.
constexpr int kPlotFramePixels = 1;
}

void PlotArea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The image sits one pixel in, inside the outline drawn next. The Base fill shows wherever the
    // image is smaller than the widget.
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.drawImage(kPlotFramePixels, kPlotFramePixels, backing);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

ActivityWindow::ActivityWindow(UiPort& port, SessionDatabase& database, QWidget* parent)
    : QDialog(parent), m_port(port), m_database(database) {
    setObjectName(QStringLiteral("frmActivity"));
    setWindowTitle(tr("Corvana Activity by Month"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    QPalette grey = palette();
    grey.setColor(QPalette::Window, ChartColors::kWindow);
    setPalette(grey);
    setAutoFillBackground(true);
    createControls();
    // The design size and position are in twips, so both are converted with the screen's logical
    // dpi before sizing and placing the window.
    const double dpi = logicalDpiX();
    resize(ChartClientPixels(dpi));
    MoveOntoScreen(this, QPoint(Twips::toPixels(kChartWindowLeft, dpi),
                                Twips::toPixels(kChartWindowTop, dpi)));
}

void ActivityWindow::createControls() {
    m_picBackground = new PlotArea(this);
    m_picBackground->setObjectName(QStringLiteral("picBackground"));

    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        auto* label = new QLabel(tr(kMonths[i]), this);
        label->setObjectName(QStringLiteral("lblMonth_%1").arg(i));
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        m_lblMonth << label;
    }
    // Value labels are created up to the maximum count and hidden; DrawChart shows only as many as
    // the current height fits.
    for (int i = 0; i < kValueLabelCount; ++i) {
        auto* label = new QLabel(QStringLiteral("0"), this);
        label->setObjectName(QStringLiteral("lblValue_%1").arg(i));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->hide();
        m_lblValue << label;
    }
    auto legend = [this](const char* name, const QString& caption, const QColor& color) {
        auto* label = new QLabel(caption, this);
        label->setObjectName(QString::fromLatin1(name));
        label->setAlignment(Qt::AlignCenter);
        label->setFont(Fonts::msSansSerif(9.75, true));
        label->setAutoFillBackground(true);
        QPalette p = label->palette();
        p.setColor(QPalette::Window, color);
        p.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(p);
        return label;
    };
    m_legendReceived = legend("lblLedgen_0", tr("Received"), ChartColors::kReceived);
    m_legendSent = legend("lblLedgen_1", tr("Sent"), ChartColors::kSent);

    m_cmdClose = new QPushButton(tr("&Close"), this);
    m_cmdClose->setObjectName(QStringLiteral("cmdClose"));
    // Neither button becomes the default when focused, so Enter does not trigger them through
    // focus.
    m_cmdClose->setAutoDefault(false);
    m_cmdPrint = new QPushButton(tr("&Print"), this);
    m_cmdPrint->setObjectName(QStringLiteral("cmdPrint"));
    m_cmdPrint->setAutoDefault(false);
    connect(m_cmdClose, &QPushButton::clicked, this, &ActivityWindow::cmdClose_Click);
    connect(m_cmdPrint, &QPushButton::clicked, this, &ActivityWindow::cmdPrint_Click);
}

void ActivityWindow::load() {
    // Only reads the counts; the chart shows them from the next DrawChart on, which resizeEvent
    // triggers.
    LoadActivity(m_port, m_database, m_data);
}

void ActivityWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    DrawChart();
}

void ActivityWindow::DrawChart() {
    // Skipped while minimized, so the layout from the last normal size stays until the window is
    // restored.
    if (isMinimized())
        return;
    const double dpi = logicalDpiX();
    const double frame = Twips::fromPixels(kPlotFramePixels, dpi);
    const ChartGeometry g = ComputeChart(m_data, Twips::fromPixels(width(), dpi),
                                         Twips::fromPixels(height(), dpi), frame);

    m_picBackground->setGeometry(Twips::toPixels(g.plotBox, dpi));
    for (int i = 0; i < 12; ++i)
        m_lblMonth[i]->setGeometry(Twips::toPixels(g.monthLabels[i], dpi));
    // Every label is hidden first, because a smaller window shows fewer labels than the last
    // layout did.
    for (QLabel* label : m_lblValue)
        label->hide();
    // One font serves every caption. It is the dialog's font, shrunk to the first label's pixel
    // width less one and measured on this widget.
    const QFont valueFont =
        g.valueLabels.empty()
            ? font()
            : FitValueLabelFont(font(), g.valueLabels,
                                Twips::toPixels(g.valueLabels.front().place, dpi).width() - 1,
                                this);
    for (size_t i = 0; i < g.valueLabels.size(); ++i) {
        QLabel* label = m_lblValue[static_cast<int>(i)];
        label->setGeometry(Twips::toPixels(g.valueLabels[i].place, dpi));
        label->setFont(valueFont);
        label->setText(g.valueLabels[i].text);
        label->show();
    }
    m_cmdClose->setGeometry(Twips::toPixels(g.closeButton, dpi));
    m_cmdPrint->setGeometry(Twips::toPixels(g.printButton, dpi));
    m_legendReceived->setGeometry(Twips::toPixels(g.legendReceived, dpi));
    m_legendSent->setGeometry(Twips::toPixels(g.legendSent, dpi));

    // The backing image is the plot widget's inside with the frame removed on each side. An empty
    // size becomes 1x1 so the image and its painter stay valid.
    const QSize inner(std::max(0, m_picBackground->width() - 2 * kPlotFramePixels),
                      std::max(0, m_picBackground->height() - 2 * kPlotFramePixels));
    QImage image(inner.isEmpty() ? QSize(1, 1) : inner, QImage::Format_RGB32);
    QPainter painter(&image);
    // Colours come from the palette here, whereas the offscreen picture uses fixed white and
    // black.
    PaintPlot(painter, g, dpi, palette().color(QPalette::Base), palette().color(QPalette::Text));
    painter.end();
    // update() schedules PlotArea's paintEvent, which draws this stored image.
    m_picBackground->backing = image;
    m_picBackground->update();
}

void ActivityWindow::cmdClose_Click() {
    hide();
}

void ActivityWindow::cmdPrint_Click() {
    // Without a printer a critical message is shown and nothing is grabbed.
    if (m_port.printerCount() < 1) {
        m_port.message(kPrinterNotFound, MsgStyle::Critical, kPrinterErrorTitle);
        return;
    }
    // grab() captures the dialog exactly as shown at its current size, so the printout matches the
    // screen rather than the design size.
    const QImage picture = grab().toImage();
    QString error;
    const bool printed = m_port.print(
        QStringLiteral("Corvana activity"),
        [&picture](QPagedPaintDevice& device, QString* renderError) {
            return RenderImagePage(device, picture, renderError);
        },
        &error);
    // The error RenderImagePage or the port set is shown in the message.
    if (!printed) {
        m_port.message(tr("The chart could not be printed: %1").arg(error), MsgStyle::Critical,
                       kPrinterErrorTitle);
    }
}
