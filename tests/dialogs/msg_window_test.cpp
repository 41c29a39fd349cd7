// The private message window: it sends the lines as its box shows them, wrapped lines included,
// names the receiver in its caption, empties itself on each activation, and stays open when there
// is nothing to send or nobody to send to.
#include "dialogs/Msg2User.h"
#include "tests/support/wait_for.h"
#include "tests/ui/desktop_fixture.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QWindow>

namespace {

// The desktop hosting with one participant, whose private message window is open on it.
struct Writing {
    DesktopFixture desktop;
    std::unique_ptr<RawPeer> peer;
    // A reference to the desktop's own window, so desktop has to be declared before it.
    TMsgWindow& window = desktop.windows.msgWindow;

    Writing() {
        // The join is tried only once hosting has worked. If either fails, peer stays null and the
        // constructor stops, which ready() then reports.
        if (!desktop.host() || !(peer = desktop.joinRaw("peer")))
            return;
        // Entry 0 of the roster is the host, ken, so the first participant to join is entry 1.
        desktop.select(1);
        desktop.chat.pmSendMsgClick();
    }
    // Each test checks this before it touches peer or the box. The wait for activation matters
    // because activating the window empties the box, and text put in earlier could be lost.
    bool ready() const { return peer && becomesActive(window); }

    void type(const QString& text) { QTest::keyClicks(window.Memo1, text); }
};

} // namespace

class MsgWindowTest : public QObject {
    Q_OBJECT

private slots:
    void theCaptionNamesTheReceiverAndTheBoxStartsEmpty() {
        DesktopFixture idle;
        // Read on a desktop where no message was begun, this is the caption before any receiver is
        // known.
        QCOMPARE(idle.windows.msgWindow.windowTitle(), QStringLiteral("Message to User"));
        Writing writing;
        QVERIFY(writing.ready());
        QCOMPARE(writing.window.windowTitle(), QStringLiteral("Message to peer"));
        QCOMPARE(writing.window.Memo1->toPlainText(), QString());
        QCOMPARE(QApplication::focusWidget(), writing.window.Memo1);
    }

    void sendsTheLinesOfTheBox_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("message");
        // The expected bytes are the prefix m0: and then each line closed by its own line break,
        // the last one included.
        QTest::newRow("two lines") << "hello\nbye" << QByteArray("m0:hello\nbye\n");
        // The text splits into two empty lines at the break. The empty one after the final break
        // does not count, which leaves one, sent as a single line break.
        QTest::newRow("a line break alone is one empty line") << "\n" << QByteArray("m0:\n");
        QTest::newRow("a final line break adds no line") << "hi\n" << QByteArray("m0:hi\n");
        QTest::newRow("an empty line inside") << "a\n\nb" << QByteArray("m0:a\n\nb\n");
        // The _qs literal keeps its full length, so the NUL does not end the string. The escape
        // stops at d, which is no octal digit, and so the text is hi, NUL, d1.
        QTest::newRow("a NUL is dropped") << u"hi\0d1\nb"_qs << QByteArray("m0:hid1\nb\n");
        // The text travels in code page 932, where these five kana take two bytes each, ten in
        // all.
        QTest::newRow("Japanese") << "こんにちは"
                                  << QByteArray("m0:\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd\n");
    }
    void sendsTheLinesOfTheBox() {
        QFETCH(QString, text);
        QFETCH(QByteArray, message);
        Writing writing;
        QVERIFY(writing.ready());
        // Setting the text directly puts in breaks and the NUL exactly as the row gives them, with
        // no key handling in between.
        writing.window.Memo1->setPlainText(text);
        writing.window.bnOK->click();
        // The whole list is compared, so a second message or a stray one would fail here too.
        QCOMPARE(sentSoFar(*writing.peer), QByteArrayList{message});
        QVERIFY(!writing.window.isVisible());
    }

    void aLongLineTravelsAsTheLinesTheBoxShows() {
        Writing writing;
        QVERIFY(writing.ready());
        // Ninety characters without a space, so the box has to break inside the run; wide and
        // narrow glyphs are mixed so that a line's width does not follow from its character count.
        const QString typed = QString(30, u'あ') + QString(60, u'x');
        writing.window.Memo1->setPlainText(typed);
        const QStringList shown = writing.window.shownLines();
        // Without at least two shown lines nothing was wrapped, and the checks below would prove
        // nothing about wrapping.
        QVERIFY2(shown.size() >= 2, qPrintable(shown.join(u'|')));
        // Joined with nothing between them, the pieces must give back the typed text: wrapping
        // neither loses nor adds a character.
        QCOMPARE(shown.join(QString()), typed);
        const QFontMetrics metrics(writing.window.Memo1->font());
        for (const QString& line : shown)
            QVERIFY(metrics.horizontalAdvance(line) <= writing.window.Memo1->viewport()->width());
        writing.window.bnOK->click();
        // Each wrap becomes a real line break in the message, so the receiver gets the sender's
        // line division.
        QCOMPARE(sentSoFar(*writing.peer),
                 QByteArrayList{"m0:" + cp932::fromUnicode(shown.join(u'\n')) + "\n"});
        // The echo in the log shows the same lines.
        for (const QString& line : shown)
            QVERIFY(writing.desktop.logHas(line));
    }

    void keysOfTheBox_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QByteArrayList>("sent");
        QTest::addColumn<bool>("open");
        QTest::newRow("Ctrl+Enter sends") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier)
                                          << QByteArrayList{"m0:hi\n"} << false;
        // Plain Enter stays with the box as an editing key, so nothing is sent and the window
        // remains open.
        QTest::newRow("Enter is a line break")
            << int(Qt::Key_Return) << Qt::KeyboardModifiers() << QByteArrayList() << true;
        QTest::newRow("Esc cancels") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << QByteArrayList()
                                     << false;
    }
    void keysOfTheBox() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QByteArrayList, sent);
        QFETCH(bool, open);
        Writing writing;
        QVERIFY(writing.ready());
        writing.type(QStringLiteral("hi"));
        // The key goes to the box and not to the window, as it would for someone typing there.
        QTest::keyClick(writing.window.Memo1, Qt::Key(key), modifiers);
        QCOMPARE(sentSoFar(*writing.peer), sent);
        QCOMPARE(writing.window.isVisible(), open);
    }

    void anEmptyBoxSendsNothingAndKeepsTheFocus() {
        Writing writing;
        QVERIFY(writing.ready());
        // The focus is moved to the button first, so finding it in the box afterwards shows that
        // the refused send put it back.
        writing.window.bnOK->setFocus();
        writing.window.bnOK->click();
        QVERIFY(writing.window.isVisible());
        QCOMPARE(QApplication::focusWidget(), writing.window.Memo1);
        QCOMPARE(sentSoFar(*writing.peer), QByteArrayList());
    }

    void nobodySelectedSendsNothingAndWritesNothing() {
        Writing writing;
        QVERIFY(writing.ready());
        writing.type(QStringLiteral("to nobody"));
        // The box already holds text, so the missing receiver is the only thing left that can stop
        // the send.
        writing.desktop.form.ListBox1->clearSelection();
        // Counted after the selection is cleared and just before the click, so only lines written
        // by the click could change it.
        const qsizetype logged = writing.desktop.form.Memo1->lines().size();
        writing.window.bnOK->click();
        QVERIFY(writing.window.isVisible());
        QCOMPARE(writing.desktop.form.Memo1->lines().size(), logged);
        QCOMPARE(sentSoFar(*writing.peer), QByteArrayList());
    }

    void comingBackFromTheChatWindowEmptiesTheBox() {
        Writing writing;
        QVERIFY(writing.ready());
        writing.type(QStringLiteral("lost"));
        writing.desktop.form.activateWindow();
        QVERIFY(becomesActive(writing.desktop.form));
        // Choosing the host's own entry also shows that the caption is renewed on the way back: it
        // changes from peer to ken.
        writing.desktop.select(0);
        writing.window.activateWindow();
        QVERIFY(becomesActive(writing.window));
        QCOMPARE(writing.window.Memo1->toPlainText(), QString());
        QCOMPARE(writing.window.windowTitle(), QStringLiteral("Message to ken"));
    }

    void comingBackFromAnotherApplicationKeepsTheText() {
        Writing writing;
        QVERIFY(writing.ready());
        writing.type(QStringLiteral("kept"));
        // A window that is no widget of the program stands for another application's window.
        QWindow elsewhere;
        elsewhere.show();
        elsewhere.requestActivate();
        // Qt reports no active window once none of the program's widgets has the activation. Going
        // on sooner would test a return that never followed a departure.
        QVERIFY(waitUntil([] { return QApplication::activeWindow() == nullptr; }));
        writing.window.activateWindow();
        QVERIFY(becomesActive(writing.window));
        QCOMPARE(writing.window.Memo1->toPlainText(), QStringLiteral("kept"));
    }

    // The person stays the same when someone before them leaves meanwhile: the index moves, the
    // text stays, and Send takes it to them.
    void theTextStaysWhenAnEarlierParticipantLeavesMeanwhile() {
        DesktopFixture desktop;
        QVERIFY(desktop.host());
        // The order of joining fixes the roster: ken is 0, earlier is 1 and peer is 2.
        auto earlier = desktop.joinRaw("earlier");
        auto peer = desktop.joinRaw("peer");
        QVERIFY(earlier && peer);
        TMsgWindow& window = desktop.windows.msgWindow;
        desktop.select(2);
        desktop.chat.pmSendMsgClick();
        QVERIFY(becomesActive(window));
        QTest::keyClicks(window.Memo1, QStringLiteral("kept"));
        QWindow elsewhere;
        elsewhere.show();
        elsewhere.requestActivate();
        QVERIFY(waitUntil([] { return QApplication::activeWindow() == nullptr; }));
        // Roster entry 1 goes away while the message window is inactive, so peer moves from 2 to 1
        // and the selection must move along.
        earlier->close();
        QVERIFY(waitUntil([&] { return desktop.form.rosterCount() == 2; }));
        QCOMPARE(desktop.form.rosterSelection(), 1);
        window.activateWindow();
        QVERIFY(becomesActive(window));
        QCOMPARE(window.Memo1->toPlainText(), QStringLiteral("kept"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Message to peer"));
        window.bnOK->click();
        // Only the last message is compared, because peer may also have been sent notices about
        // the other participant.
        QCOMPARE(sentSoFar(*peer).last(), QByteArray("m0:kept\n"));
    }

    // Back from another application to the chat window, another participant chosen there: the
    // window names them, and what was typed for the first never goes to the second.
    void aReturnFromAnotherApplicationThroughTheChatWindowWritesToTheNewSelection() {
        Writing writing;
        QVERIFY(writing.ready());
        const auto second = writing.desktop.joinRaw("second");
        QVERIFY(second);
        writing.type(QStringLiteral("for peer only"));
        QWindow elsewhere;
        elsewhere.show();
        elsewhere.requestActivate();
        QVERIFY(waitUntil([] { return QApplication::activeWindow() == nullptr; }));
        writing.desktop.form.activateWindow();
        QVERIFY(becomesActive(writing.desktop.form));
        // second joined after peer, so it is entry 2.
        writing.desktop.select(2);
        // The message window is still open at this point; the command has to aim it at the new
        // selection and bring it to the front.
        writing.desktop.chat.pmSendMsgClick();
        QVERIFY(becomesActive(writing.window));
        QCOMPARE(writing.window.windowTitle(), QStringLiteral("Message to second"));
        QCOMPARE(writing.window.Memo1->toPlainText(), QString());
        writing.type(QStringLiteral("hi"));
        writing.window.bnOK->click();
        QCOMPARE(sentSoFar(*second), QByteArrayList{"m0:hi\n"});
        const QByteArrayList toPeer = sentSoFar(*writing.peer); // the second's arrival only
        // Private messages begin with m, so peer may have received other traffic but nothing with
        // that first letter.
        QVERIFY(std::none_of(toPeer.begin(), toPeer.end(),
                             [](const QByteArray& m) { return m.startsWith('m'); }));
    }

    void theBoxHoldsAtMost1024Characters() {
        Writing writing;
        QVERIFY(writing.ready());
        writing.window.Memo1->insertPlainText(QString(1000, u'a'));
        // The box has room for 24 more characters after the first 1000, so this insert is cut and
        // not refused: 24 of the 50 go in.
        writing.window.Memo1->insertPlainText(QString(50, u'b'));
        const QString text = writing.window.Memo1->toPlainText();
        QCOMPARE(text.size(), TMsgWindow::MaxLength);
        QCOMPARE(text, QString(1000, u'a') + QString(24, u'b'));
    }
};

QTEST_MAIN(MsgWindowTest)
#include "msg_window_test.moc"
