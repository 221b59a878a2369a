#pragma once

#include "activity/ChartGeometry.h"

#include <QColor>
#include <QFont>
#include <QImage>

class QPagedPaintDevice;
class QPainter;

namespace ChartColors {
inline const QColor kWindow(192, 192, 192);
inline const QColor kReceived(0, 0, 255);
inline const QColor kSent(255, 0, 0);
}  // namespace ChartColors

// Draws the plot's inner area: background, grid lines 1 pixel wide, then the received and the
// sent series 5 pixels wide. The painter's origin is the plot's inner top-left corner.
void PaintPlot(QPainter& painter, const ChartGeometry& geometry, double dpi,
               const QColor& background, const QColor& gridColor);

// The font for the value labels: the given one, made smaller where the widest caption would not
// fit the width (in pixels, measured on device when given), so no caption loses a digit.
QFont FitValueLabelFont(QFont font, const std::vector<ChartValueLabel>& labels, double width,
                        const QPaintDevice* device = nullptr);

// The whole chart window as a picture of the given size, for the command line.
QImage RenderChartPicture(const ActivityData& data, QSize pixels, double dpi = 96);

// Puts an image on one page, scaled to fit and centred.
bool RenderImagePage(QPagedPaintDevice& device, const QImage& image, QString* error);
