#include "app/ui/FixedFrame.h"

#include <QGuiApplication>
#include <QWidget>

#ifdef CORVANA_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

void AskForMoveOnlyFrame(QWidget* window) {
#ifdef CORVANA_HAVE_XCB
    // Only on the X11 platform itself: others (offscreen) may answer for X11 without a
    // connection.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !window->isWindow())
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    static const char kName[] = "_MOTIF_WM_HINTS";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName), nullptr);
    if (!atom)
        return;
    // The Motif hints: which fields count, the functions, the decorations, input mode, status.
    enum : uint32_t { kFunctionsSet = 1, kDecorationsSet = 2 };
    enum : uint32_t { kMove = 1 << 2 };
    enum : uint32_t { kBorder = 1 << 1, kTitle = 1 << 3 };
    const uint32_t hints[5] = {kFunctionsSet | kDecorationsSet, kMove, kBorder | kTitle, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window->winId()), atom->atom, atom->atom, 32, 5,
                        hints);
    std::free(atom);
    xcb_flush(connection);
#else
    (void)window;
#endif
}
