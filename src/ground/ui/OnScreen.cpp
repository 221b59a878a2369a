#include "ground/ui/OnScreen.h"

#include "ground/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

QSize frameSize(const QWidget* window) {
    // The frame is not known before the window manager has taken the window in.
    const double dpi = window->logicalDpiX();
    return {Twips::toPixels(Twips::kFrameWidth, dpi), Twips::toPixels(Twips::kFrameHeight, dpi)};
}

}  // namespace

QSize SizeOnScreen(const QWidget* window, const QSize& wanted) {
    const QScreen* screen = window->screen();
    const QRect free = screen ? screen->availableGeometry() : QRect();
    if (!free.isValid())
        return wanted;
    return wanted.boundedTo(free.size() - frameSize(window));
}

void MoveOntoScreen(QWidget* window, const QPoint& designed) {
    QScreen* screen = QGuiApplication::screenAt(designed);
    if (!screen)
        screen = window->screen();
    const QRect free = screen ? screen->availableGeometry() : QRect();
    QPoint at = designed;
    if (free.isValid()) {
        const QSize outer = window->size() + frameSize(window);
        // A window larger than the screen keeps its top left corner, and so its title bar, on it.
        at.setX(std::max(free.left(), std::min(at.x(), free.right() + 1 - outer.width())));
        at.setY(std::max(free.top(), std::min(at.y(), free.bottom() + 1 - outer.height())));
    }
    window->move(at);
}
