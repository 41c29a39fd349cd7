// The host's side of its participants' connections: the greeting, a departure with its "d" and
// the indexes that move down, a reset, and connections that leave without or with two entries.
#include "tests/support/host_fixture.h"
#include "tests/support/quiet_host_test.h"
#include "tests/support/wait_for.h"
#include "tests/support/wine.h"

#include <QTest>
#include <memory>

class HostConnectionsTest : public QuietHostTest {
    Q_OBJECT

private slots:
    void everyConnectionIsGreetedFirstAndOnly() {
        HostFixture f;
        std::unique_ptr<RawPeer> raw = RawPeer::connectTo(f.port);
        QVERIFY(raw);
        QVERIFY(raw->waitForMessages(1));
        QCOMPARE(raw->messages(), QByteArrayList{"v1"});
        QCOMPARE(f.host.chat.chatServer().connectionCount(), 1);
        QCOMPARE(f.host.chat.users().Count(), 1); // no roster entry before its "j"
        QVERIFY(f.host.takeLog().isEmpty());
    }

    void aConnectionThatNeverJoinedLeavesNoTrace() {
        HostFixture f;
        RawPeer* joined = f.join(u"さくら"_qs);
        RawPeer* passing = f.connect();
        QVERIFY(joined && passing);
        passing->close();
        QVERIFY(waitUntil([&] { return f.host.chat.chatServer().connectionCount() == 1; }));
        const auto seen = f.settle(*joined);
        QVERIFY(seen);
        QCOMPARE(seen->log, QStringList{});
        QCOMPARE(seen->at(joined), QByteArrayList{});
        QCOMPARE(f.host.view.roster(), sjisList({u"ホスト"_qs, u"さくら"_qs}));
    }

    void aDepartureIsAnnouncedAndLaterIndexesMoveDown_data() {
        QTest::addColumn<bool>("halfClose");
        QTest::newRow("the participant closes") << false;
        QTest::newRow("the participant ends its sending side") << true;
    }
    void aDepartureIsAnnouncedAndLaterIndexesMoveDown() {
        QFETCH(bool, halfClose);
        HostFixture f;
        const auto [p1, p2, p3] = f.joinAll(u"さくら"_qs, u"もも"_qs, u"なな"_qs);
        RawPeer* unjoined = f.connect();
        QVERIFY(p1 && p2 && p3 && unjoined);
        if (halfClose) {
            p2->shutdownWrite();
            // The closing connection is still among every connection: its own "d" reaches it.
            QCOMPARE(p2->takeThrough("d2"), QByteArrayList{"d2"});
            QVERIFY(p2->waitForClose());
        } else {
            p2->close();
        }
        QVERIFY(f.host.waitForLog(u"<もも> 任意切断"_qs));
        QCOMPARE(f.host.view.roster(), sjisList({u"ホスト"_qs, u"さくら"_qs, u"なな"_qs}));
        QCOMPARE(f.host.chat.users().Count(), 3);
        QCOMPARE(f.host.chat.users().Select(2).Name(), sjis(u"なな"_qs));
        auto seen = f.settle(*p1);
        QVERIFY(seen);
        QCOMPARE(seen->log, QStringList{u"<もも> 任意切断"_qs});
        QCOMPARE(seen->at(p1), QByteArrayList{"d2"});
        QCOMPARE(seen->at(p3), QByteArrayList{"d2"});
        QCOMPARE(seen->at(unjoined), QByteArrayList{}); // no roster entry, no roster messages

        seen = f.settle(*p3, "w"); // the third participant now speaks as index 2
        QVERIFY(seen);
        QCOMPARE(seen->at(p1), QByteArrayList{"w2"});
        QCOMPARE(f.host.view.roster().at(2), sjis(u"なな (away)"_qs));
    }

    // A reset participant leaves at once, as it would have at the next line sent to it; no line
    // has to come first.
    void aResetParticipantLeavesAtOnce() {
        if (runsUnderWine())
            QSKIP("Wine reads a reset (RST) as the end of the stream, Windows as WSAECONNRESET");
        HostFixture f;
        const auto [reset, other] = f.joinAll(u"さくら"_qs, u"もも"_qs);
        QVERIFY(reset && other);
        reset->reset();
        QVERIFY(f.host.waitForLog(u"<さくら> 任意切断"_qs));
        QCOMPARE(f.host.takeLog(), (QStringList{u"Client Disconnect Error."_qs, u"Client Send Error."_qs,
                                                u"<さくら> 任意切断"_qs}));
        QCOMPARE(other->takeThrough("d1"), QByteArrayList{"d1"});
        QCOMPARE(f.host.view.roster(), sjisList({u"ホスト"_qs, u"もも"_qs}));
        QVERIFY(f.host.chat.isHosting());
    }

    void aConnectionWithTwoEntriesLeavesWithTwoDepartures() {
        HostFixture f;
        const auto [twice, other] = f.joinAll(u"さくら"_qs, u"もも"_qs);
        QVERIFY(twice && other);
        QVERIFY(f.settle(*twice, "j" + sjis(u"にせ"_qs)));
        twice->close();
        QVERIFY(f.host.waitForLog(u"<にせ> 任意切断"_qs));
        QCOMPARE(f.host.takeLog(), (QStringList{u"<さくら> 任意切断"_qs, u"<にせ> 任意切断"_qs}));
        // Entry 1 goes first; the second entry, at 3, has moved down to 2 by then.
        QCOMPARE(other->takeThrough("d2"), (QByteArrayList{"d1", "d2"}));
        QCOMPARE(f.host.view.roster(), sjisList({u"ホスト"_qs, u"もも"_qs}));
        QCOMPARE(f.host.chat.users().Count(), 2);
    }
};

QTEST_GUILESS_MAIN(HostConnectionsTest)
#include "host_connections_test.moc"
