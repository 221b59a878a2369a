#pragma once

#include <QString>

class QByteArray;
class QCoreApplication;
struct ActivityData;

// Drawing the chart needs the graphics libraries, which take longer to load than a whole small
// run; they live in a module of their own that corvana-cli loads only for --png.
namespace ChartModule {

using MakeApplication = QCoreApplication* (*)(int* argc, char** argv);
using DrawPng = bool (*)(const ActivityData* data, int width, int height, QByteArray* png,
                         QString* error);

inline constexpr char kMakeApplication[] = "corvana_make_gui_application";
inline constexpr char kDrawPng[] = "corvana_draw_chart_png";

// The module's function of that name, loaded from beside the program or from the library folder
// beside the program's own folder, and nowhere else; null, with the reason in *error, when it
// cannot be had.
void* resolve(const char* name, QString* error);

}  // namespace ChartModule
