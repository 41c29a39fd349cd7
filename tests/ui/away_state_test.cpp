// The away state in the window: a change of the program's activation reaches the chat once per
// change; moving between the program's own windows is no change.
#include "desktop_fixture.h"

#include <QTest>

Q_DECLARE_METATYPE(QList<Qt::ApplicationState>)

namespace {

// The window system telling the program that its activation changed. (The offscreen platform has
// no other application to switch to.)
void announce(Qt::ApplicationState state) { emit qGuiApp->applicationStateChanged(state); }

} // namespace

class AwayStateTest : public QObject {
    Q_OBJECT

private slots:
    void switchingToThePrivateMessageWindowAndBackSendsNothing() {
        DesktopFixture desktop;
        QVERIFY(desktop.host());
        // Active before anyone joins: a platform may start the program inactive (the offscreen
        // one on Windows does), and coming back from that is not what this test is about.
        QVERIFY(becomesActive(desktop.form));
        const auto peer = desktop.joinRaw("peer");
        QVERIFY(peer);
        desktop.select(1);
        desktop.chat.pmSendMsgClick();
        QVERIFY(becomesActive(desktop.windows.msgWindow));
        desktop.form.activateWindow();
        QVERIFY(becomesActive(desktop.form));
        QCOMPARE(qGuiApp->applicationState(), Qt::ApplicationActive);
        QCOMPARE(sentSoFar(*peer), QByteArrayList());
        QCOMPARE(desktop.form.ListBox1->item(0)->text(), QStringLiteral("ken"));
    }

    void onlyAChangeOfActivationReachesTheChat_data() {
        QTest::addColumn<QList<Qt::ApplicationState>>("states");
        QTest::addColumn<QByteArrayList>("sent");
        QTest::addColumn<QString>("hostItem");
        using S = QList<Qt::ApplicationState>;
        QTest::newRow("away") << S{Qt::ApplicationInactive} << QByteArrayList{"w0"} << "ken (away)";
        QTest::newRow("away, then hidden")
            << S{Qt::ApplicationInactive, Qt::ApplicationHidden} << QByteArrayList{"w0"} << "ken (away)";
        QTest::newRow("away and back")
            << S{Qt::ApplicationInactive, Qt::ApplicationActive} << QByteArrayList{"w0", "c0"} << "ken";
        QTest::newRow("active again is no change") << S{Qt::ApplicationActive} << QByteArrayList{} << "ken";
        QTest::newRow("suspended, inactive, back")
            << S{Qt::ApplicationSuspended, Qt::ApplicationInactive, Qt::ApplicationActive}
            << QByteArrayList{"w0", "c0"} << "ken";
    }
    void onlyAChangeOfActivationReachesTheChat() {
        QFETCH(QList<Qt::ApplicationState>, states);
        QFETCH(QByteArrayList, sent);
        QFETCH(QString, hostItem);
        DesktopFixture desktop;
        QVERIFY(desktop.host());
        const auto peer = desktop.joinRaw("peer");
        QVERIFY(peer);
        QVERIFY(becomesActive(desktop.form));
        for (Qt::ApplicationState state : states)
            announce(state);
        QCOMPARE(sentSoFar(*peer), sent);
        QCOMPARE(desktop.form.ListBox1->item(0)->text(), hostItem);
    }

    void comingBackPutsTheFocusInTheInputLine() {
        DesktopFixture desktop;
        QVERIFY(desktop.host());
        QVERIFY(becomesActive(desktop.form));
        desktop.form.ListBox1->setFocus();
        announce(Qt::ApplicationInactive);
        QCOMPARE(QApplication::focusWidget(), desktop.form.ListBox1);
        announce(Qt::ApplicationActive);
        QCOMPARE(QApplication::focusWidget(), desktop.form.Edit1);
    }
};

QTEST_MAIN(AwayStateTest)
#include "away_state_test.moc"
