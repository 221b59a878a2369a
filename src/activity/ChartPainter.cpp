/*
 * Draws the chart with Qt. PaintPlot fills and clips the inner plot, then scales the painter from
 * pixels to twips, so grid and series are drawn straight from the geometry. RenderChartPicture
 * repeats the whole window offscreen from ComputeChart's geometry, converting each twip rectangle
 * to pixels. RenderImagePage places a finished image on a printer page. FitValueLabelFont is
 * shared with the live window, so both shrink value captions by the same rule.
 */
#include "activity/ChartPainter.h"

#include "ground/Fonts.h"

#include <QFontMetricsF>
#include <QObject>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>

namespace {

// A cosmetic pen keeps its width in device pixels even under painter.scale. Square caps extend
// each segment by half the width, so the 5-pixel series close the corners of every step.
QPen cosmeticPen(const QColor& color, int pixels) {
    QPen pen(color);
    pen.setWidth(pixels);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::SquareCap);
    return pen;
}

void drawSeries(QPainter& painter, const std::vector<ChartSegment>& segments, const QColor& color) {
    painter.setPen(cosmeticPen(color, 5));
    for (const ChartSegment& s : segments)
        painter.drawLine(QPointF(s.x1, s.y1), QPointF(s.x2, s.y2));
}

// Twips to pixels by dpi over twips per inch, without rounding, so QRectF keeps fractional
// positions.
QRectF inPixels(const TwipRect& r, double dpi) {
    const double k = dpi / Twips::kPerInch;
    return QRectF(r.left * k, r.top * k, r.width * k, r.height * k);
}

}  // namespace

QFont FitValueLabelFont(QFont font, const std::vector<ChartValueLabel>& labels, double width,
                        const QPaintDevice* device) {
    // Labels stand at the window's left edge: a caption wider than its label would lose its
    // leading digits there. The leading blank may go; the digits may not.
    for (;;) {
        // Measured on the target device when one is given, so the widths follow that device's
        // resolution.
        const QFontMetricsF metrics = device ? QFontMetricsF(font, device) : QFontMetricsF(font);
        double widest = 0;
        for (const ChartValueLabel& label : labels)
            widest = std::max(widest, metrics.horizontalAdvance(label.text.trimmed()));
        if (widest <= width)
            return font;
        // Shrinks by one pixel or a quarter point per pass, in whichever unit the font is sized.
        // It stops at 5 pixels or 4 points even if the widest caption still does not fit.
        if (font.pixelSize() > 0) {
            if (font.pixelSize() <= 5)
                return font;
            font.setPixelSize(font.pixelSize() - 1);
        } else {
            if (font.pointSizeF() <= 4)
                return font;
            font.setPointSizeF(font.pointSizeF() - 0.25);
        }
    }
}

void PaintPlot(QPainter& painter, const ChartGeometry& g, double dpi, const QColor& background,
               const QColor& gridColor) {
    const double k = dpi / Twips::kPerInch;
    painter.save();
    // Fill and clip are in pixels, before the scale; after it everything is in twips. The clip
    // hides segments clamped to just outside the plot.
    painter.fillRect(QRectF(0, 0, g.plotWidth * k, g.plotHeight * k), background);
    painter.setClipRect(QRectF(0, 0, g.plotWidth * k, g.plotHeight * k));
    painter.scale(k, k);
    painter.setPen(cosmeticPen(gridColor, 1));
    for (double y : g.gridLines)
        painter.drawLine(QPointF(0, y), QPointF(g.plotWidth, y));
    drawSeries(painter, g.received, ChartColors::kReceived);
    drawSeries(painter, g.sent, ChartColors::kSent);
    painter.restore();
}

QImage RenderChartPicture(const ActivityData& data, QSize pixels, double dpi) {
    // Twips per pixel at this dpi. It sizes the client area in twips and is also the one-pixel
    // plot frame.
    const double twip = Twips::kPerInch / dpi;
    const ChartGeometry g = ComputeChart(data, pixels.width() * twip, pixels.height() * twip, twip);
    QImage image(pixels, QImage::Format_RGB32);
    image.fill(ChartColors::kWindow);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const QRectF box = inPixels(g.plotBox, dpi);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // Shrinking by one pixel keeps the 1-pixel outline inside box. The plot is then drawn one
    // pixel further in, matching the frame ComputeChart took off each side.
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    painter.save();
    painter.translate(box.topLeft() + QPointF(1, 1));
    PaintPlot(painter, g, dpi, Qt::white, Qt::black);
    painter.restore();

    QFont labelFont = Fonts::msSansSerif(8.25);
    // The pixel size replaces the point size: 11 pixels at 96 dpi, scaled with dpi, so the text
    // grows with the picture's geometry.
    labelFont.setPixelSize(qRound(11 * dpi / 96));
    painter.setFont(labelFont);
    painter.setPen(Qt::black);
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i)
        painter.drawText(inPixels(g.monthLabels[i], dpi), Qt::AlignHCenter | Qt::AlignTop,
                         QLatin1String(kMonths[i]));
    const double labelMargin = 3 * dpi / 96;
    if (!g.valueLabels.empty()) {
        // All value labels share one width, so the first one's width, less the right margin the
        // captions are drawn with, is the width to fit.
        const double labelWidth = inPixels(g.valueLabels.front().place, dpi).width() - labelMargin;
        painter.setFont(FitValueLabelFont(labelFont, g.valueLabels, labelWidth, &image));
    }
    for (const ChartValueLabel& label : g.valueLabels)
        painter.drawText(inPixels(label.place, dpi).adjusted(0, 0, -labelMargin, 0),
                         Qt::AlignRight | Qt::AlignVCenter, label.text);
    // Restores the unshrunk font for the button captions.
    painter.setFont(labelFont);

    for (const auto& [place, caption] :
         {std::pair{g.closeButton, "Close"}, std::pair{g.printButton, "Print"}}) {
        const QRectF r = inPixels(place, dpi);
        painter.fillRect(r, QColor(224, 224, 224));
        painter.setPen(QColor(120, 120, 120));
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        painter.setPen(Qt::black);
        painter.drawText(r, Qt::AlignCenter, QLatin1String(caption));
    }
    QFont legendFont = Fonts::msSansSerif(9.75, true);
    legendFont.setPixelSize(qRound(13 * dpi / 96));
    painter.setFont(legendFont);
    for (const auto& [place, color, caption] :
         {std::tuple{g.legendReceived, ChartColors::kReceived, "Received"},
          std::tuple{g.legendSent, ChartColors::kSent, "Sent"}}) {
        const QRectF r = inPixels(place, dpi);
        painter.fillRect(r, color);
        painter.setPen(Qt::white);
        painter.drawText(r, Qt::AlignCenter, QLatin1String(caption));
    }
    return image;
}

bool RenderImagePage(QPagedPaintDevice& device, const QImage& image, QString* error) {
    QPainter painter;
    if (!painter.begin(&device)) {
        *error = QObject::tr("the printer cannot start a page.");
        return false;
    }
    // Scales the image to the viewport keeping its aspect ratio, centred horizontally and placed
    // at the top. For example, a 400x600 image on a 1200x1200 viewport becomes 800x1200 at a left
    // offset of 200.
    const QRect page = painter.viewport();
    const QSize fitted = image.size().scaled(page.size(), Qt::KeepAspectRatio);
    const QRect target(page.left() + (page.width() - fitted.width()) / 2, page.top(),
                       fitted.width(), fitted.height());
    painter.drawImage(target, image);
    // The return value is end()'s result; error is filled only when begin() fails.
    return painter.end();
}
