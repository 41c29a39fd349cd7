// Where a window opened over the chat window stands, so that it covers none of what the user must
// still see there (the message that a reply answers).
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// The top left corner for a frame of size: beside the chat window's frame (below, right, above,
// left) where the screen has room; else inside the chat window, below keep or above it; else above
// keep as far as the screen allows.
QPoint placeClearOf(QSize size, QRect chatFrame, QRect keep, QRect screen);
