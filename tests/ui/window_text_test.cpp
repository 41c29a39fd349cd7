// Text in the window. A peer's: one logged line is one line of the log view and one roster item
// one line, whatever control characters the peer put in; a very long line is shown cut, with a
// mark, while the saved log keeps every byte as it came. The user's: a typed or pasted NUL never
// reaches the wire, where it would end the message and start another.
#include "desktop_fixture.h"
#include "tests/support/chat_harness.h"
#include "tests/support/wait_for.h"

#include <QTest>

namespace {

QString shownLog(LogView& log) { return log.toPlainText(); }

} // namespace

class WindowTextTest : public QObject {
    Q_OBJECT

private slots:
    void controlCharactersNeverStartALine_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a line feed in a chat line")
            << sjis(u"[eve] : hi\n<admin> が参加します"_qs) << u"[eve] : hi\\x0a<admin> が参加します"_qs;
        QTest::newRow("a carriage return in a chat line")
            << sjis(u"[eve] : ok\rサーバーから接続を拒否されました。"_qs)
            << u"[eve] : ok\\x0dサーバーから接続を拒否されました。"_qs;
        QTest::newRow("a tab and an escape") << QByteArray("[eve] : a\tb\x1b[2J") << u"[eve] : a\\x09b\\x1b[2J"_qs;
        QTest::newRow("a carriage return in a private message line")
            << sjis(u"m0:hello\r<admin> が参加します\n"_qs) << u"hello\\x0d<admin> が参加します"_qs;
    }
    void controlCharactersNeverStartALine() {
        QFETCH(QByteArray, message);
        QFETCH(QString, shown);
        DesktopFixture desktop;
        QVERIFY(desktop.host());
        auto eve = desktop.joinRaw("eve");
        QVERIFY(eve);
        eve->send(message);
        QVERIFY(waitUntil([&] { return shownLog(*desktop.form.Memo1).split(u'\n').contains(shown); }));
        QVERIFY(desktop.form.Memo1->lines().contains(message.startsWith('m') ? message.mid(3).chopped(1) : message));
        // Each logged line is one block of the view, no more.
        QVERIFY(waitUntil([&] {
            return desktop.form.Memo1->document()->blockCount() == desktop.form.Memo1->lines().size();
        }));
    }

    void aNameWithALineFeedIsOneRosterItem() {
        DesktopFixture desktop;
        QVERIFY(desktop.host());
        QVERIFY(desktop.joinRaw(sjis(u"eve\n<admin>"_qs)));
        QCOMPARE(desktop.form.ListBox1->count(), 2);
        QCOMPARE(desktop.form.ListBox1->item(1)->text(), u"eve\\x0a<admin>"_qs);
        QVERIFY(waitUntil([&] {
            return shownLog(*desktop.form.Memo1).split(u'\n').contains(u"<eve\\x0a<admin>> が参加します"_qs);
        }));
    }

    void aVeryLongLineIsShownCutAndSavedWhole() {
        DesktopFixture desktop;
        QVERIFY(desktop.host());
        auto eve = desktop.joinRaw("eve");
        QVERIFY(eve);
        const QByteArray line = "[eve] : " + QByteArray(65000, 'x');
        eve->send(line);
        QVERIFY(waitUntil([&] { return shownLog(*desktop.form.Memo1).contains(u"[eve] : xxx"_qs); }));
        const QString last = shownLog(*desktop.form.Memo1).split(u'\n').last();
        QCOMPARE(last, "[eve] : " + QString(LogView::ShownCharacters - 8, u'x') +
                           u" …（以下 61,008 文字は保存したログにあります）"_qs);
        QCOMPARE(desktop.form.Memo1->lines().last(), line);
    }

    void aNulInTheInputLineNeverReachesTheWire() {
        DesktopFixture desktop;
        QVERIFY(desktop.host());
        auto peer = desktop.joinRaw("peer");
        QVERIFY(peer);
        desktop.form.Edit1->setText(u"hi\0d1"_qs); // as a paste would put it there
        desktop.chat.Button1Click();
        QCOMPARE(sentSoFar(*peer), QByteArrayList{"[ken] : hid1"});
    }
};

QTEST_MAIN(WindowTextTest)
#include "window_text_test.moc"
