/*
 * Tests six fixed spots in order and returns the first that lies wholly on screen and clear of
 * keep, else a clamped one.
 */
#include "window_placement.h"

#include <algorithm>
#include <array>

QPoint placeClearOf(QSize size, QRect chatFrame, QRect keep, QRect screen) {
    // Centred on the chat window along the side it stands at.
    const int x = chatFrame.center().x() - size.width() / 2;
    const int y = chatFrame.center().y() - size.height() / 2;
    // QRect::bottom() is the last row inside: top 100, height 50 gives 149, so + 1 adjoins without
    // overlap.
    const std::array candidates{
        QPoint(x, chatFrame.bottom() + 1),
        QPoint(chatFrame.right() + 1, y),
        QPoint(x, chatFrame.top() - size.height()),
        QPoint(chatFrame.left() - size.width(), y),
        QPoint(x, keep.bottom() + 1),
        QPoint(x, keep.top() - size.height()),
    };
    for (const QPoint& place : candidates) {
        const QRect frame(place, size);
        if (screen.contains(frame) && !frame.intersects(keep))
            return place;
    }
    // For a size wider than the screen, the inner max stops the upper bound falling below the
    // lower, which std::clamp forbids; x becomes the left edge.
    return {std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width())),
            std::max(screen.top(), keep.top() - size.height())};
}
