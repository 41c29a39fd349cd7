// Where a reply window stands: beside the chat window where the screen has room, else inside it
// clear of the lines it must not cover.
#include "ui/window_placement.h"

#include <QTest>

class WindowPlacementTest : public QObject {
    Q_OBJECT

private slots:
    void placesTheWindowClearOfWhatItKeeps_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("chat");
        QTest::addColumn<QRect>("keep");
        QTest::addColumn<QPoint>("place");
        const QRect chat(150, 100, 500, 400); // its centre: 399, 299
        const QRect newest(160, 400, 480, 90);
        // Below, the window ends at 500 + 153 = 653. The right side would have room as well, up to
        // 650 + 347 = 997, so this row also shows that below is preferred to right.
        QTest::newRow("below the chat window")
            << QRect(0, 0, 1920, 1080) << chat << newest << QPoint(226, 500);
        QTest::newRow("right of it") << QRect(0, 0, 1000, 600) << chat << newest << QPoint(650, 223);
        QTest::newRow("above it") << QRect(0, -200, 800, 700) << chat << newest << QPoint(226, -53);
        QTest::newRow("left of it") << QRect(-400, 0, 1200, 500) << chat << newest << QPoint(-197, 223);
        QTest::newRow("inside, below the newest lines")
            << QRect(0, 0, 800, 600) << chat << QRect(160, 130, 480, 60) << QPoint(226, 190);
        // The window ends where the kept lines begin: 400 - 153 = 247. Under them it would reach
        // 490 + 153 = 643, past the screen's 600.
        QTest::newRow("inside, above the newest lines")
            << QRect(0, 0, 800, 600) << chat << newest << QPoint(226, 247);
        // Above the kept lines the top would be 100 - 153 = -53, so it is held at the screen's
        // edge, 0, and covers some of them.
        QTest::newRow("no room anywhere: above, on the screen")
            << QRect(0, 0, 400, 300) << QRect(0, 0, 400, 300) << QRect(0, 100, 400, 150) << QPoint(26, 0);
    }
    void placesTheWindowClearOfWhatItKeeps() {
        QFETCH(QRect, screen);
        QFETCH(QRect, chat);
        QFETCH(QRect, keep);
        QFETCH(QPoint, place);
        // Centring halves the size in whole numbers: 399 - 173 = 226 across and 299 - 76 = 223
        // down.
        QCOMPARE(placeClearOf(QSize(347, 153), chat, keep, screen), place);
    }
};

QTEST_GUILESS_MAIN(WindowPlacementTest)
#include "window_placement_test.moc"
