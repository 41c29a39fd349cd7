#include "form_style.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

QFont formFont(int pixelSize) {
    QFont font;
    // IPA P Gothic keeps the metrics of MS P Gothic; Noto Sans CJK is on most Linux desktops.
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                      QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    return font;
}

QIcon programIcon() {
    QIcon icon(QStringLiteral(":/mirurin/mirurin.svg"));
    // Without Qt's SVG support the drawn 32-pixel picture still shows.
    icon.addFile(QStringLiteral(":/mirurin/mirurin-32.png"), QSize(32, 32));
    return icon;
}

void centreOnScreen(QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    window.setGeometry(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(), screen->availableGeometry()));
}
