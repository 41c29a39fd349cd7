// How the program's windows look: the form library's Japanese font, the program's icon, and a
// window centred on its screen. All sizes are pixels, never scaled to the system's font size.
#pragma once

#include <QFont>
#include <QIcon>

class QWidget;

// "ＭＳ Ｐゴシック" where it is installed, else another proportional Japanese font; pixelSize is
// the character height.
QFont formFont(int pixelSize);

// The program's own icon, the same picture for every window, the version dialog and the desktop.
QIcon programIcon();

// Moves a top-level window to the middle of the screen it is on (the primary screen at first).
void centreOnScreen(QWidget& window);
