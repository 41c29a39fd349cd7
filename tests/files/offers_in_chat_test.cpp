// Offers in the chat: a private message to the entry chosen, also when the entries have moved
// meanwhile; recognised by a new copy only when exact; two plain lines to a copy that knows
// nothing of files.
#include "chat/main.h"
#include "files/file_offer.h"
#include "files/transfer_list.h"
#include "tests/support/chat_room.h"
#include "tests/support/host_fixture.h"
#include "tests/support/temp_config.h"
#include "tests/support/wait_for.h"

#include <QTest>

namespace {

// Sends offers through running chats and looks at what arrives on the other side. Most tests join
// participants to a host, attach a recorder to the receiving chat, pick the recipient by its place
// in the roster and then send, waiting for the network in between. Peers that speak the raw
// protocol take the place of a copy without file support or of a foreign program. Nothing is
// fetched here, so the offered port needs no listener.
const QByteArray Hash = "b94d27b9934d3e08a52e52d7da7dabfac484efe37a5380ee9088f7ace2efcde9";
const QByteArray Token = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
const file_offer::Offer Memo{40123, 11, Hash, Token, {"127.0.0.1"}, QStringLiteral("memo.txt")};

// The offers a copy was handed, with the name of their sender.
struct Received {
    // The handler captures this, so the object has to stay at its address while the chat can still
    // deliver offers.
    explicit Received(TChatWindow& chat) {
        chat.onFileOffer = [this](const QByteArray& sender, const file_offer::Offer& offer) {
            senders.append(sender);
            offers.append(offer);
        };
    }
    // Runs parallel to offers: the same index belongs to the same message.
    QByteArrayList senders;
    QList<file_offer::Offer> offers;
};

} // namespace

class OffersInChatTest : public TempConfigTest {
    Q_OBJECT

private slots:
    // The host is entry 0 and the others follow in order of joining: A 1, C 2, B 3. When C leaves,
    // B moves up to 2, but the EntryId taken before still leads to B.
    void theOfferFollowsTheEntryThroughADeparture() {
        ChatRoom room;
        ChatHarness* a = room.join(QStringLiteral("A"));
        ChatHarness* c = room.join(QStringLiteral("C"));
        ChatHarness* b = room.join(QStringLiteral("B"));
        QVERIFY(a && b && c);
        Received atB(b->chat), atC(c->chat);
        const EntryId follower = a->chat.followEntry(3); // B, while its file is hashed
        c->chat.mmDisconnectClick();
        // A must have seen the departure before it sends; otherwise the entries would not have
        // moved yet and the test would prove nothing.
        QVERIFY(a->waitForLog(QStringLiteral("<C> 任意切断")));
        QVERIFY(a->chat.sendFileOffer(follower, Memo));
        QVERIFY(waitUntil([&] { return atB.offers.size() == 1; }));
        QCOMPARE(atB.senders.first(), QByteArray("A"));
        QCOMPARE(file_offer::offerLine(atB.offers.first()), file_offer::offerLine(Memo));
        QVERIFY(b->waitForLog(QStringLiteral("<A> からファイル「memo.txt」(11 バイト) が届きました")));
        QCOMPARE(atC.offers.size(), 0);
    }

    // C moves from 3 into the place B had, 2. A bare index would now hand B's offer to C, so the
    // send has to fail instead.
    void anEntryThatLeftGetsNothing() {
        ChatRoom room;
        ChatHarness* a = room.join(QStringLiteral("A"));
        ChatHarness* b = room.join(QStringLiteral("B"));
        ChatHarness* c = room.join(QStringLiteral("C"));
        QVERIFY(a && b && c);
        Received atC(c->chat);
        const EntryId follower = a->chat.followEntry(2); // B
        b->chat.mmDisconnectClick();
        QVERIFY(a->waitForLog(QStringLiteral("<B> 任意切断")));
        QVERIFY(!a->chat.sendFileOffer(follower, Memo));
        // Absence can only be shown by waiting: the condition must still be unmet after 300 ms.
        QVERIFY(!waitUntil([&] { return !atC.offers.isEmpty(); }, 300));
    }

    void theHostOffersToo() {
        ChatRoom room(QStringLiteral("H"));
        ChatHarness* a = room.join(QStringLiteral("A"));
        QVERIFY(a);
        Received atA(a->chat);
        QCOMPARE(room.host.chat.fileOfferAddress(), room.host.chat.hostAddress());
        QVERIFY(room.host.chat.sendFileOffer(room.host.chat.followEntry(1), Memo));
        // Comparing the whole list checks the sender and that just one offer came.
        QVERIFY(waitUntil([&] { return atA.senders == QByteArrayList{"H"}; }));
        QVERIFY(!room.host.chat.sendFileOffer(room.host.chat.followEntry(0), Memo)); // itself
    }

    // A copy that knows nothing of files sees an ordinary private message of two lines.
    void anOldCopySeesTwoLines() {
        HostFixture fixture;
        RawPeer* old = fixture.join(QStringLiteral("old"));
        QVERIFY(old);
        // Joining has already brought messages, so the wait is for one more than there are now.
        const qsizetype before = old->messages().size();
        QVERIFY(fixture.host.chat.sendFileOffer(fixture.host.chat.followEntry(1), Memo));
        QVERIFY(old->waitForMessages(before + 1));
        const QByteArray readable = sjis(QStringLiteral("ファイル「memo.txt」(11 バイト) を送ります。"));
        // The number after m names the other side, here the host as entry 0. The offer line is
        // spelled out rather than made by offerLine, so a change in the format shows up here.
        QCOMPARE(old->messages().last(), "m0:" + readable + "\nmirurin-file 1 40123 11 " + Hash + ' ' +
                                             Token + " 127.0.0.1 memo.txt\n");
    }

    // The message is written by hand with a first line of its own wording, which must not stop the
    // host from recognising the offer.
    void aStrangersOfferIsRecognised() {
        HostFixture fixture;
        Received atHost(fixture.host.chat);
        RawPeer* stranger = fixture.join(QStringLiteral("stranger"));
        QVERIFY(stranger);
        stranger->send("m0:any first line\n" + file_offer::offerLine(Memo) + '\n');
        QVERIFY(waitUntil([&] { return atHost.senders == QByteArrayList{"stranger"}; }));
    }

    // Each accepted offer gets a positive id, starting with 1, until MaxWaitingOffers are waiting;
    // the next one gets -1. Rejecting number 1 frees one place, so another offer is accepted
    // again.
    void aFloodOfOffersIsBounded() {
        TransferList transfers;
        for (int i = 0; i < TransferList::MaxWaitingOffers; ++i)
            QVERIFY(transfers.receive(Memo, QStringLiteral("peer")) > 0);
        QCOMPARE(transfers.receive(Memo, QStringLiteral("peer")), -1);
        QVERIFY(transfers.reject(1));
        QVERIFY(transfers.receive(Memo, QStringLiteral("peer")) > 0); // one waits no more
    }

    void aNearMissIsAPrivateMessage_data() {
        QTest::addColumn<QByteArray>("text");
        const QByteArray line = file_offer::offerLine(Memo);
        // The copy is needed because replace changes the array it is called on.
        QTest::newRow("uppercase hash") << "x\n" + QByteArray(line).replace(Hash, Hash.toUpper()) + '\n';
        QTest::newRow("three lines") << "x\ny\n" + line + '\n';
        QTest::newRow("no last line feed") << "x\n" + line;
    }
    void aNearMissIsAPrivateMessage() {
        QFETCH(QByteArray, text);
        HostFixture fixture;
        Received atHost(fixture.host.chat);
        RawPeer* stranger = fixture.join(QStringLiteral("stranger"));
        QVERIFY(stranger);
        stranger->send("m0:" + text);
        // Waiting for the text in the log shows that the message has been handled, and as ordinary
        // chat. Without it, the count of zero could merely mean that nothing had arrived yet.
        QVERIFY(fixture.host.waitForLog(QStringLiteral("x")));
        QCOMPARE(atHost.offers.size(), 0);
    }
};

QTEST_MAIN(OffersInChatTest)
#include "offers_in_chat_test.moc"
