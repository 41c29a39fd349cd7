// Closing the chat window asks once while hosting and once while joined, never while idle or while
// a connection attempt is pending; OK closes the socket and the window, Cancel keeps both.
#include "desktop_fixture.h"
#include "tests/support/chat_harness.h"
#include "tests/support/raw_peer.h"

#include <QTest>

namespace {

// Each data row builds a fresh desktop, drives it into one of four chat states and closes the
// window while a ModalHand answers whatever box comes up. The boxes are collected in a list and
// compared with the expected questions, and the return value of close() with the expected outcome.
// A second test looks at the same close from the other end of the socket. In both, the hand has to
// exist before close() is called, because a question blocks inside that call until it is answered.
const QString HostingQuestion = QStringLiteral("サーバー中ですが終了しますか？");
const QString JoinedQuestion = QStringLiteral("接続中ですが終了しますか？");

enum class State { Idle, Connecting, Hosting, Joined };

} // namespace

// addColumn and QFETCH carry the enum through Qt's meta-type system. The macro specializes a
// global Qt template, so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(State)

class CloseConfirmationTest : public QObject {
    Q_OBJECT

private slots:
    void asksWhileAChatRuns_data() {
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<bool>("closes");
        // No box is expected in this row or the next, so "OK" only serves a box that should not
        // appear: it would be answered and recorded instead of blocking the test.
        QTest::newRow("idle") << State::Idle << "OK" << QStringList() << true;
        QTest::newRow("connecting") << State::Connecting << "OK" << QStringList() << true;
        QTest::newRow("hosting, OK") << State::Hosting << "OK" << QStringList{HostingQuestion} << true;
        QTest::newRow("hosting, Cancel")
            << State::Hosting << "Cancel" << QStringList{HostingQuestion} << false;
        QTest::newRow("joined, OK") << State::Joined << "OK" << QStringList{JoinedQuestion} << true;
        QTest::newRow("joined, Cancel") << State::Joined << "Cancel" << QStringList{JoinedQuestion} << false;
    }
    void asksWhileAChatRuns() {
        QFETCH(State, state);
        QFETCH(QString, answer);
        QFETCH(QStringList, questions);
        QFETCH(bool, closes);
        DesktopFixture desktop;
        ChatHarness otherHost(QStringLiteral("ホスト"));
        FakeHost silentHost;
        switch (state) {
        case State::Idle:
            break;
        case State::Connecting:
            // The attempt is under way until the event loop hears of its end.
            desktop.chat.setPort(silentHost.port());
            desktop.form.Edit1->setText(QStringLiteral("127.0.0.1"));
            desktop.chat.Button1Click();
            QVERIFY(desktop.chat.isConnecting());
            break;
        case State::Hosting:
            QVERIFY(desktop.host());
            break;
        case State::Joined:
            // join() waits until the chat is joined and has an index above 0, so the close below
            // does not meet a half-finished join.
            QVERIFY(desktop.join(otherHost.host()));
            break;
        }

        QList<BoxLooks> seen;
        ModalHand hand(ModalHand::answerBoxes(answer, seen));
        // The question runs its event loop inside close(), so seen is complete once the call
        // returns.
        QCOMPARE(desktop.form.close(), closes);

        QStringList asked;
        for (const BoxLooks& box : seen) {
            asked.append(box.text);
            QCOMPARE(box.title, QStringLiteral("警告"));
            QCOMPARE(box.icon, QMessageBox::NoIcon);
            QCOMPARE(box.buttons, (QStringList{"OK", "Cancel"}));
            QCOMPARE(box.defaultButton, QStringLiteral("OK"));
        }
        // Comparing whole lists also checks the count. The loop above passes trivially when no box
        // appeared, and a question asked twice would give two entries against one expected.
        QCOMPARE(asked, questions);
        QCOMPARE(desktop.form.isVisible(), !closes);
        // OK closed the socket; Cancel left the chat running.
        const bool stillRunning =
            state == State::Hosting ? desktop.chat.isHosting() : desktop.chat.isJoined();
        // For Idle and Connecting stillRunning holds isJoined(), which says nothing about them, so
        // they are left out. With Hosting and Cancel, closes is false and isHosting() must still
        // be true.
        if (state == State::Hosting || state == State::Joined)
            QCOMPARE(stillRunning, !closes);
    }

    void participantsSeeTheHostGoWhenItClosesWithOK() {
        DesktopFixture desktop;
        const quint16 port = desktop.host();
        QVERIFY(port);
        // Unlike joinRaw(), this sends no "j" message: a bare connection is enough to notice the
        // host's socket closing.
        const auto participant = RawPeer::connectTo(port);
        QVERIFY(participant);
        QList<BoxLooks> seen;
        ModalHand hand(ModalHand::answerBoxes(QStringLiteral("OK"), seen));
        QVERIFY(desktop.form.close());
        QVERIFY(participant->waitForClose());
    }
};

QTEST_MAIN(CloseConfirmationTest)
#include "close_confirmation_test.moc"
