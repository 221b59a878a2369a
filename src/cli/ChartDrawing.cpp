// The chart drawing module of corvana-cli: what needs the graphics libraries, loaded on demand.
#include "activity/ChartPainter.h"
#include "cli/ChartModule.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>

#include <type_traits>

extern "C" Q_DECL_EXPORT QCoreApplication* corvana_make_gui_application(int* argc, char** argv) {
    return new QGuiApplication(*argc, argv);
}

extern "C" Q_DECL_EXPORT bool corvana_draw_chart_png(const ActivityData* data, int width,
                                                     int height, QByteArray* png, QString* error) {
    QBuffer buffer(png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "PNG");
    if (writer.write(RenderChartPicture(*data, QSize(width, height))))
        return true;
    *error = writer.errorString();
    return false;
}

// The types the command line calls these through must stay in step with them.
static_assert(
    std::is_same_v<decltype(&corvana_make_gui_application), ChartModule::MakeApplication>);
static_assert(std::is_same_v<decltype(&corvana_draw_chart_png), ChartModule::DrawPng>);
