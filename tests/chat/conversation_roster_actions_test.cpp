// The roster's popup menu and its actions on the selected user: which items show, beeps, the
// address to the clipboard, the kick, and nothing at all without a selection.
#include "platform/cp932.h"
#include "tests/support/chat_room.h"
#include "tests/support/host_fixture.h"
#include "tests/support/on_fake_host.h"
#include "tests/support/temp_config.h"
#include "tests/support/wait_for.h"

#include <QTest>
#include <memory>

namespace {

enum class Action { PrivateMessage, Beep, CopyAddress, Kick };

// Maps an action to its click handler, so that one data-driven test can go through all four; a new
// Action needs a case here and rows in the test's data.
void run(TChatWindow& chat, Action action) {
    switch (action) {
    case Action::PrivateMessage:
        return chat.pmSendMsgClick();
    case Action::Beep:
        return chat.pmBeepClick();
    case Action::CopyAddress:
        return chat.pmSendIPClick();
    case Action::Kick:
        return chat.pmKickUserClick();
    }
}

// A participant "ken" on a fake host, entry 2 of host, amy, ken; it connected to the address
// 127.0.0.2, so that the host's address as typed differs from the connection's local one.
struct ThirdOfThree : OnFakeHost {
    ThirdOfThree() : OnFakeHost(QStringLiteral("ken"), QHostAddress(QStringLiteral("127.0.0.2"))) {}
    // The address is passed to join() as the user would type it, and the copy test expects that
    // text back. The index check makes sure that "own entry" in the data rows really is 2.
    bool start() { return join({"v1", "ahost", "aamy", "aken", "y"}, "127.0.0.2") && me.chat.myIndex() == 2; }
};

} // namespace

// The tests select a roster entry, call the menu's popup or click handler directly, and look for
// the effect where it should appear: on the wire, in the clipboard, in the traced sounds and
// windows, or in the rosters. They cover both roles, because a participant has to go through the
// host where the host can use the selected connection itself. Numbers on the wire are roster
// entries, so the order in which users join decides what a test expects.
class ConversationRosterActionsTest : public TempConfigTest {
    Q_OBJECT

private slots:
    void theMenuShowsWhatTheSelectionAllows_data() {
        QTest::addColumn<bool>("hosting");
        QTest::addColumn<QList<int>>("selections");
        QTest::addColumn<bool>("kick");
        QTest::addColumn<bool>("others"); // the private message and the beep
        QTest::newRow("host, own entry") << true << QList<int>{0} << false << false;
        QTest::newRow("host, another entry") << true << QList<int>{1} << true << true;
        // Two selections open the menu twice on the same copy. This row needs items hidden again
        // after they were shown; the next one needs them shown again after they were hidden.
        QTest::newRow("host, own entry after another") << true << QList<int>{2, 0} << false << false;
        QTest::newRow("host, another entry after its own") << true << QList<int>{0, 2} << true << true;
        QTest::newRow("participant, own entry") << false << QList<int>{2} << false << false;
        // A participant may message and beep the host, but the kick stays hidden for it on every
        // entry.
        QTest::newRow("participant, the host") << false << QList<int>{0} << false << true;
        QTest::newRow("participant, another after its own") << false << QList<int>{2, 1} << false << true;
    }
    void theMenuShowsWhatTheSelectionAllows() {
        QFETCH(bool, hosting);
        QFETCH(QList<int>, selections);
        QFETCH(bool, kick);
        QFETCH(bool, others);
        // Just one of the two is built, depending on the role. Both pointers live to the end of
        // the test because copy points into the one that was made.
        std::unique_ptr<HostFixture> f;
        std::unique_ptr<ThirdOfThree> p;
        ChatHarness* copy = nullptr;
        if (hosting) {
            f = std::make_unique<HostFixture>(QStringLiteral("host"));
            QVERIFY(f->join(QStringLiteral("amy")) && f->join(QStringLiteral("ken")));
            copy = &f->host;
        } else {
            p = std::make_unique<ThirdOfThree>();
            QVERIFY(p->start());
            copy = &p->me;
        }
        for (int index : selections) {
            copy->select(index);
            // Visibility is worked out when the menu pops up, so the handler runs after each
            // selection; only the state after the last one is compared.
            copy->chat.PopupMenu1Popup();
        }
        QCOMPARE(copy->view.popupItemVisible(PopupItem::KickUser), kick);
        QCOMPARE(copy->view.popupItemVisible(PopupItem::SendMsg), others);
        QCOMPARE(copy->view.popupItemVisible(PopupItem::Beep), others);
    }

    void theMenuOpensOnlyWithASelection() {
        ThirdOfThree p;
        QVERIFY(p.start());
        QVERIFY(!p.me.view.autoPopup());
        p.me.select(1);
        QVERIFY(p.me.view.autoPopup());
        // Taking the selection away must switch the menu off again, not just leave it off at the
        // start.
        p.me.select(-1);
        QVERIFY(!p.me.view.autoPopup());
    }

    void aParticipantsBeepNamesItsTarget_data() {
        QTest::addColumn<int>("selection");
        QTest::addColumn<QByteArray>("sent");
        // From a participant the number is the target's entry; the host passes a beep on with the
        // sender's.
        QTest::newRow("the host") << 0 << QByteArray("b0");
        QTest::newRow("another participant") << 1 << QByteArray("b1");
    }
    void aParticipantsBeepNamesItsTarget() {
        QFETCH(int, selection);
        QFETCH(QByteArray, sent);
        ThirdOfThree p;
        QVERIFY(p.start());
        p.me.select(selection);
        p.me.chat.pmBeepClick();
        QCOMPARE(p.sent(), QByteArrayList{sent});
    }

    void theHostsBeepGoesToTheSelectedConnectionOnly_data() {
        QTest::addColumn<int>("selection");
        QTest::addColumn<QList<int>>("beeped"); // the peers that receive "b0"
        QTest::newRow("entry 2") << 2 << QList<int>{2};
        QTest::newRow("entry 1") << 1 << QList<int>{1};
        // The host can select itself, but there is no connection behind entry 0, so neither peer
        // may receive anything.
        QTest::newRow("its own entry has no connection") << 0 << QList<int>{};
    }
    void theHostsBeepGoesToTheSelectedConnectionOnly() {
        QFETCH(int, selection);
        QFETCH(QList<int>, beeped);
        HostFixture f(QStringLiteral("host"));
        RawPeer* peers[] = {nullptr, f.join(QStringLiteral("amy")), f.join(QStringLiteral("bob"))};
        QVERIFY(peers[1] && peers[2]);
        f.host.select(selection);
        f.host.chat.pmBeepClick();
        // The traffic is gathered once after the click, so that the peer that should stay silent
        // is judged over the same stretch as the one that is beeped.
        const auto outcome = f.settle(*peers[1]);
        QVERIFY(outcome);
        for (int i : {1, 2})
            QCOMPARE(outcome->at(peers[i]), beeped.contains(i) ? QByteArrayList{"b0"} : QByteArrayList{});
        // The sending host plays no sound itself, not even with its own entry selected.
        QVERIFY(f.host.traced("sound").isEmpty());
    }

    void aBeepIsHeardWhereItWasAimed_data() {
        QTest::addColumn<int>("sender"); // 0 the host, 1 amy, 2 bob
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("line");
        QTest::newRow("participant to the host") << 1 << 0 << "send beep from amy";
        QTest::newRow("participant to participant") << 1 << 2 << "send beep from amy";
        QTest::newRow("host to participant") << 0 << 2 << "send beep from host";
        QTest::newRow("later participant to earlier") << 2 << 1 << "send beep from bob";
    }
    void aBeepIsHeardWhereItWasAimed() {
        QFETCH(int, sender);
        QFETCH(int, target);
        QFETCH(QString, line);
        ChatRoom room;
        ChatHarness* copies[] = {&room.host, room.join(QStringLiteral("amy")),
                                 room.join(QStringLiteral("bob"))};
        QVERIFY(copies[1] && copies[2]);
        copies[sender]->select(target);
        copies[sender]->chat.pmBeepClick();
        // The line names the sender, which shows that the number was turned back into the right
        // user at the target.
        QVERIFY(copies[target]->waitForLog(line));
        // The whole list is compared: one beep plays one sound.
        QCOMPARE(copies[target]->traced("sound"), QByteArrayList{"sound ChatBeep.wav"});
    }

    void aParticipantCopiesAnAddress_data() {
        QTest::addColumn<int>("selection");
        QTest::addColumn<QByteArray>("atOnce"); // on the clipboard right after the action
        QTest::addColumn<QByteArrayList>("sent");
        QTest::newRow("the host: the address typed to connect")
            << 0 << QByteArray("127.0.0.2") << QByteArrayList{};
        // The two ends use different loopback addresses, so mixing up the typed address and the
        // local one would show here.
        QTest::newRow("its own entry: the connection's local address")
            << 2 << QByteArray("127.0.0.1") << QByteArrayList{};
        // The participant does not know this address. The clipboard keeps its old text for now,
        // and "i1" asks the host for entry 1.
        QTest::newRow("another entry: asks the host") << 1 << QByteArray("before") << QByteArrayList{"i1"};
    }
    void aParticipantCopiesAnAddress() {
        QFETCH(int, selection);
        QFETCH(QByteArray, atOnce);
        QFETCH(QByteArrayList, sent);
        ThirdOfThree p;
        QVERIFY(p.start());
        // A known text tells an untouched clipboard from one that was emptied or overwritten.
        p.me.view.setClipboard("before");
        p.me.select(selection);
        p.me.chat.pmSendIPClick();
        QCOMPARE(p.me.view.clipboard(), atOnce);
        QCOMPARE(p.sent(), sent);
    }

    void anAskedAddressArrivesFromTheHost() {
        ChatRoom room;
        ChatHarness* amy = room.join(QStringLiteral("amy"));
        ChatHarness* bob = room.join(QStringLiteral("bob"));
        QVERIFY(amy && bob);
        amy->select(2);
        amy->chat.pmSendIPClick();
        // Right after the click the answer is still on its way, so the clipboard must not have
        // been filled with a guess.
        QVERIFY(amy->view.clipboard().isEmpty());
        QVERIFY(waitUntil([&] { return amy->view.clipboard() == QByteArray("127.0.0.1"); }));
    }

    void theHostCopiesAnAddress_data() {
        QTest::addColumn<int>("selection");
        QTest::addColumn<bool>("own");
        QTest::newRow("its own: the address it announced") << 0 << true;
        QTest::newRow("a participant's: its connection's") << 1 << false;
    }
    void theHostCopiesAnAddress() {
        QFETCH(int, selection);
        QFETCH(bool, own);
        HostFixture f(QStringLiteral("host"));
        QVERIFY(f.join(QStringLiteral("amy")));
        // The announced address depends on the machine, so it is read from the host and then found
        // in its start line instead of being written out here.
        const QByteArray announced = f.host.chat.hostAddress();
        QVERIFY(f.host.log().contains(
            sjis("ＩＰアドレス (" + cp932::toUnicode(announced) + ")でサーバー開始しました。")));
        f.host.select(selection);
        f.host.chat.pmSendIPClick();
        // For amy the host copies the address of her connection, which runs over loopback.
        QCOMPARE(f.host.view.clipboard(), own ? announced : QByteArray("127.0.0.1"));
    }

    // The kicked participant gets its notice; then the host closes that connection itself, so
    // that every roster loses it with one departure, whether its program obeys or not.
    void aKickRemovesTheParticipantEverywhere_data() {
        QTest::addColumn<bool>("obeys");
        QTest::newRow("a program that obeys") << true;
        QTest::newRow("a program that ignores the notice") << false;
    }
    void aKickRemovesTheParticipantEverywhere() {
        QFETCH(bool, obeys);
        HostFixture f(QStringLiteral("host"));
        RawPeer* amy = f.join(QStringLiteral("amy"));
        ChatHarness obeying(QStringLiteral("kim"));
        RawPeer* ignoring = nullptr;
        // Kim joins between amy and obs in both rows and so becomes entry 2. In one row kim is a
        // whole copy that reacts to the notice, in the other a raw peer that does nothing by
        // itself.
        if (obeys)
            QVERIFY(obeying.join(f.port));
        else
            QVERIFY(ignoring = f.join(QStringLiteral("kim")));
        RawPeer* obs = f.join(QStringLiteral("obs"));
        QVERIFY(amy && obs);
        // Drops what amy received while the others joined, so that her list can later be compared
        // with "d2" alone.
        amy->take();
        f.host.takeLog();

        f.host.select(2);
        f.host.chat.pmKickUserClick();
        // The click alone does not shorten the roster: host, amy, kim and obs are still 4 entries.
        QCOMPARE(f.host.view.roster().size(), 4); // until that connection closes
        if (obeys) {
            QVERIFY(waitUntil([&] { return obeying.chat.isIdle(); }));
            const QStringList lines = obeying.takeLog();
            // The log also holds the lines from joining, so only its last three are compared: the
            // refusal, the lost connection and an empty line.
            QCOMPARE(lines.mid(lines.size() - 3),
                     (QStringList{"サーバーから接続を拒否されました。", "サーバーとの接続が切れました", ""}));
        } else {
            // The notice is the same "d2" that tells the others of the departure; kim is meant
            // because 2 is kim's own entry.
            QCOMPARE(ignoring->takeThrough("d2"), QByteArrayList{"d2"});
            // A raw peer does not hang up on its own, so this close has to come from the host.
            QVERIFY(ignoring->waitForClose());
        }
        const auto outcome = f.settle(*amy);
        QVERIFY(outcome);
        // Exactly one line: the notice and the closing connection both concern kim, but may count
        // as one departure.
        QCOMPARE(outcome->log, QStringList{"<kim> 任意切断"});
        // A second "d2" would be harmful here, because entry 2 is obs once kim has gone.
        QCOMPARE(outcome->at(amy), QByteArrayList{"d2"});
        QCOMPARE(outcome->at(obs), QByteArrayList{"d2"});
        QCOMPARE(f.host.view.roster(), (QByteArrayList{"host", "amy", "obs"}));
    }

    void theKickedParticipantLeavesEveryRealRoster() {
        ChatRoom room;
        ChatHarness* amy = room.join(QStringLiteral("amy"));
        ChatHarness* kim = room.join(QStringLiteral("kim"));
        ChatHarness* obs = room.join(QStringLiteral("obs"));
        QVERIFY(amy && kim && obs);
        room.host.select(2);
        room.host.chat.pmKickUserClick();
        // The log line marks the point at which the departure has been handled, so the rosters are
        // compared after both copies have it.
        QVERIFY(amy->waitForLog(QStringLiteral("<kim> 任意切断")));
        QVERIFY(obs->waitForLog(QStringLiteral("<kim> 任意切断")));
        QCOMPARE(amy->view.roster(), (QByteArrayList{"host", "amy", "obs"}));
        QCOMPARE(obs->view.roster(), (QByteArrayList{"host", "amy", "obs"}));
        // Obs was entry 3 and has to count itself down with the rest; a stale index would make it
        // take another entry for its own.
        QCOMPARE(obs->chat.myIndex(), 2);
        QVERIFY(kim->chat.isIdle());
    }

    void everyActionDoesNothingWithoutASelection_data() {
        QTest::addColumn<bool>("hosting");
        QTest::addColumn<Action>("action");
        // Two roles and four actions give eight rows, each with a name of its own.
        for (bool hosting : {true, false}) {
            const char* role = hosting ? "host" : "participant";
            QTest::addRow("%s, private message", role) << hosting << Action::PrivateMessage;
            QTest::addRow("%s, beep", role) << hosting << Action::Beep;
            QTest::addRow("%s, copy address", role) << hosting << Action::CopyAddress;
            QTest::addRow("%s, kick", role) << hosting << Action::Kick;
        }
    }
    void everyActionDoesNothingWithoutASelection() {
        QFETCH(bool, hosting);
        QFETCH(Action, action);
        if (hosting) {
            // No entry is selected anywhere in this test; a new chat starts without a selection.
            HostFixture f(QStringLiteral("host"));
            RawPeer* amy = f.join(QStringLiteral("amy"));
            QVERIFY(amy);
            f.host.view.setClipboard("before");
            run(f.host.chat, action);
            // The outcome covers what the host logged and what amy received after the click, so an
            // action that reached the wrong user would show up.
            const auto outcome = f.settle(*amy);
            QVERIFY(outcome);
            QVERIFY(outcome->log.isEmpty());
            QVERIFY(outcome->at(amy).isEmpty());
            QCOMPARE(f.host.view.clipboard(), QByteArray("before"));
            QVERIFY(f.host.traced("msgwindow").isEmpty());
            return;
        }
        ThirdOfThree p;
        QVERIFY(p.start());
        p.me.view.setClipboard("before");
        run(p.me.chat, action);
        QVERIFY(p.sent().isEmpty());
        QCOMPARE(p.me.view.clipboard(), QByteArray("before"));
        QVERIFY(p.me.traced("msgwindow").isEmpty());
    }

    void theSelectedUserLeftSoTheActionsDoNothing() {
        HostFixture f(QStringLiteral("host"));
        const auto [amy, bob] = f.joinAll(QStringLiteral("amy"), QStringLiteral("bob"));
        QVERIFY(amy && bob);
        f.host.select(2);
        // Bob hangs up himself while he is the selected entry. With him gone, entry 2 no longer
        // exists, and the old selection must not slide over to amy.
        bob->close();
        // The host learns of the close through its connection, so the actions have to wait until
        // the entry is gone.
        QVERIFY(waitUntil([&] { return f.host.view.roster().size() == 2; }));
        QVERIFY(f.host.view.autoPopup()); // the menu still opens, on nothing
        f.host.chat.pmBeepClick();
        f.host.chat.pmKickUserClick();
        const auto outcome = f.settle(*amy);
        QVERIFY(outcome);
        QCOMPARE(outcome->at(amy), QByteArrayList{"d2"}); // bob's departure, nothing more
    }

    void thePrivateMessageActionShowsTheWindow() {
        ThirdOfThree p;
        QVERIFY(p.start());
        p.me.select(1);
        p.me.chat.pmSendMsgClick();
        // The action opens the window and stops there; the message goes out later, when its text
        // is sent.
        QCOMPARE(p.me.traced("msgwindow"), QByteArrayList{"msgwindow shown"});
        QVERIFY(p.sent().isEmpty());
    }
};

QTEST_GUILESS_MAIN(ConversationRosterActionsTest)
#include "conversation_roster_actions_test.moc"
