// The participant's socket component on loopback: when open returns, which event comes for each
// way an attempt or a connection ends, and what close does in each state.
#include "platform/app_error.h"
#include "platform/client_socket.h"
#include "platform/socket_system.h"
#include "tests/support/error_reports.h"
#include "tests/support/raw_peer.h"
#include "tests/support/wait_for.h"
#include "tests/support/wine.h"

#include <QTest>
#include <memory>

namespace {

// A client socket whose every event is written down as one line, with isActive() as the event
// saw it: "connect active", "disconnect inactive", "error 3", "read".
struct Recorded {
    ClientSocket socket;
    // Tests compare this whole list, so an extra, missing or misplaced event fails them, not just
    // a wrong last one.
    QStringList events;
    bool handleErrors = true; // the error handler sets errorCode to 0
    int lastCode = 0;         // the code the last error event carried
    // When true, the error handler also closes the connection, so that the disconnect comes from
    // inside the error event.
    bool closeOnError = false;

    // The handlers capture this, so a Recorded must stay at the address where it was built;
    // helpers take it by reference.
    explicit Recorded(quint16 port) {
        socket.setPort(port);
        socket.onConnect = [this](Connection&) { note(QStringLiteral("connect")); };
        socket.onDisconnect = [this](Connection&) { note(QStringLiteral("disconnect")); };
        // Reads that follow each other become one line, because how many read events a stream
        // causes depends on how its bytes arrive. The handler takes nothing, so the bytes stay in
        // unreadBytes() for a test to check.
        socket.onRead = [this](Connection&) {
            if (events.isEmpty() || events.last() != u"read")
                events.append(QStringLiteral("read"));
        };
        // The line is written before anything else, so a close from this handler puts its
        // disconnect after the error. The code is copied before it is zeroed, since errorCode is a
        // reference that the caller looks at again.
        socket.onError = [this](Connection& c, ErrorEvent kind, int& errorCode) {
            events.append(QStringLiteral("error %1").arg(int(kind)));
            lastCode = errorCode;
            if (handleErrors)
                errorCode = 0;
            if (closeOnError)
                c.close(CloseReason::User);
        };
    }
    // isActive() is asked during the event, so "disconnect inactive" also shows that the socket
    // had stopped being active before its handler ran.
    void note(const QString& event) {
        events.append(event + (socket.isActive() ? QStringLiteral(" active") : QStringLiteral(" inactive")));
    }
};

// Opens the socket to the fake host and returns the host's end of the connection once the socket
// is active; null when it did not get that far.
std::unique_ptr<RawPeer> connectedTo(FakeHost& host, Recorded& r) {
    r.socket.open("127.0.0.1");
    std::unique_ptr<RawPeer> peer = host.accept();
    // The host can accept before the client has handled its own connect event, so an accepted peer
    // alone does not mean that the socket is active.
    if (!peer || !waitUntil([&] { return r.socket.isActive(); }))
        return nullptr;
    return peer;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named with _data supplies the rows for the
// one without it. Each test builds its own sockets, so no state passes between them.
class ClientSocketTest : public QObject {
    Q_OBJECT

private slots:
    void openReturnsAtOnceAndConnectsLater() {
        FakeHost host;
        Recorded r(host.port());
        r.socket.open("127.0.0.1");
        // Nothing has waited for events since open, so the connect cannot have been reported yet,
        // even if the system has already completed it on loopback.
        QVERIFY(!r.socket.isActive());
        QVERIFY(r.events.isEmpty());
        QVERIFY(r.socket.connection());
        QVERIFY(waitUntil([&] { return r.events == QStringList{"connect active"}; }));
        const auto peer = host.accept();
        QVERIFY(peer);
    }

    void anAttemptWithNobodyListeningFailsLater_data() {
        QTest::addColumn<bool>("handled");
        QTest::addColumn<int>("reports");
        // A code left non-zero by the handler leads to one report; a zeroed code leads to none.
        QTest::newRow("handler zeroes the code") << true << 0;
        QTest::newRow("handler leaves the code") << false << 1;
    }
    void anAttemptWithNobodyListeningFailsLater() {
        QFETCH(bool, handled);
        QFETCH(int, reports);
        ErrorReports reported;
        Recorded r(unusedPort());
        r.handleErrors = handled;
        r.socket.open("127.0.0.1");
        // Even a refusal that the system knows of immediately must not be reported from inside
        // open.
        QVERIFY(r.events.isEmpty());
        QVERIFY(waitUntil([&] { return r.events == QStringList{"error 3"}; }));
        QCOMPARE(reported.texts.size(), reports);
        // The socket stays open until it is closed, and the close is the attempt's end.
        QVERIFY(r.socket.connection() && r.socket.connection()->isOpen());
        r.socket.connection()->close(CloseReason::User);
        // Compared without waiting, because the disconnect fires inside close. It ends an attempt
        // that never became active, so no connect line comes before it.
        QCOMPARE(r.events, (QStringList{"error 3", "disconnect inactive"}));
        QVERIFY(!r.socket.connection());
    }

    // The system's own code, also in the report's text: Winsock's number on Windows (10061), not
    // the C library's errno for the same failure.
    void aRefusedAttemptCarriesTheSystemsCode() {
        ErrorReports reported;
        Recorded r(unusedPort());
        // The code must stay non-zero here, otherwise there would be no report whose text could be
        // checked.
        r.handleErrors = false;
        r.socket.open("127.0.0.1");
        QVERIFY(waitUntil([&] { return r.events == QStringList{"error 3"}; }));
        QCOMPARE(r.lastCode, socket_system::ConnectionRefused);
        QCOMPARE(reported.texts.size(), 1);
        const QString text = reported.texts.first();
        QVERIFY2(text.startsWith(u"接続先でサーバーが動いていません。"_qs), qPrintable(text));
#ifdef _WIN32
        const QString number = u"10061"_qs; // WSAECONNREFUSED
#else
        const QString number = QString::number(ECONNREFUSED);
#endif
        // The report ends with the description and then the number, each in parentheses: on
        // Windows " (description (10061))". Only the start and the end are compared.
        QVERIFY2(text.endsWith(u" (%1 (%2))"_qs.arg(
                     socket_system::errorDescription(socket_system::ConnectionRefused), number)),
                 qPrintable(text));
    }

    void aRequestThatFailsAtOnceDisconnectsInsideTheOpen_data() {
        QTest::addColumn<QByteArray>("address");
        QTest::newRow("a word") << QByteArray("abc");
        QTest::newRow("letters with full stops") << QByteArray("a.b.c.d");
        // Four numeric parts, but 256 does not fit the single byte that each part of an IPv4
        // address has.
        QTest::newRow("a part above 255") << QByteArray("256.0.0.1");
        QTest::newRow("nothing") << QByteArray();
    }
    void aRequestThatFailsAtOnceDisconnectsInsideTheOpen() {
        QFETCH(QByteArray, address);
        Recorded r(unusedPort());
        QVERIFY_THROWS_EXCEPTION(AppError, r.socket.open(address));
        // The disconnect has already been noted when the exception reaches the caller, and the
        // error handler is not called at all.
        QCOMPARE(r.events, QStringList{"disconnect inactive"});
        QVERIFY(!r.socket.isActive());
        QVERIFY(!r.socket.connection());
    }

    void closingAConnectionFiresDisconnectInsideTheClose_data() {
        QTest::addColumn<bool>("throughComponent");
        QTest::newRow("close of the component") << true;
        QTest::newRow("close of the connection") << false;
    }
    void closingAConnectionFiresDisconnectInsideTheClose() {
        QFETCH(bool, throughComponent);
        FakeHost host;
        Recorded r(host.port());
        r.socket.open("127.0.0.1");
        // The wait matters for the component's row: its close leaves a pending attempt alone, so
        // closing earlier would give no disconnect.
        QVERIFY(waitUntil([&] { return r.socket.isActive(); }));
        const auto peer = host.accept();
        QVERIFY(peer);
        if (throughComponent)
            r.socket.close();
        else
            r.socket.connection()->close(CloseReason::User);
        QCOMPARE(r.events, (QStringList{"connect active", "disconnect inactive"}));
        QVERIFY(!r.socket.isActive());
        QVERIFY(!r.socket.connection());
        QVERIFY(peer->waitForClose());
        r.socket.close(); // nothing is open any more
        QCOMPARE(r.events.size(), 2);
    }

    void closeOfTheComponentDuringAnAttemptDoesNothing() {
        FakeHost host;
        Recorded r(host.port());
        r.socket.open("127.0.0.1");
        r.socket.close();
        QVERIFY(r.events.isEmpty());
        QVERIFY(r.socket.connection() && r.socket.connection()->isAttemptPending());
        // The attempt survives the close and still connects. The host never calls accept here; a
        // listening socket completes the connection by itself.
        QVERIFY(waitUntil([&] { return r.events == QStringList{"connect active"}; }));
    }

    void closeOfTheConnectionDuringAnAttemptEndsIt() {
        FakeHost host;
        Recorded r(host.port());
        r.socket.open("127.0.0.1");
        r.socket.connection()->close(CloseReason::User);
        // Unlike the component's close, the connection's own close ends a pending attempt, and
        // does so before it returns.
        QCOMPARE(r.events, QStringList{"disconnect inactive"});
        QVERIFY(!r.socket.connection());
    }

    void theHostsCloseIsADisconnect() {
        FakeHost host;
        Recorded r(host.port());
        const auto peer = connectedTo(host, r);
        QVERIFY(peer);
        peer->close();
        QVERIFY(waitUntil([&] {
            return r.events == (QStringList{"connect active", "disconnect inactive"});
        }));
        QVERIFY(!r.socket.connection());
    }

    // A reset connection reads nothing more: it closes whether or not the handler closes it.
    void aResetIsAnErrorOfTheDisconnectKindThenTheEnd_data() {
        QTest::addColumn<bool>("handlerCloses");
        QTest::newRow("the handler leaves it open") << false;
        QTest::newRow("the handler closes it") << true;
    }
    void aResetIsAnErrorOfTheDisconnectKindThenTheEnd() {
        QFETCH(bool, handlerCloses);
        // Both rows expect the same list: a close from the handler must not add a second
        // disconnect to the one the reset brings.
        const QStringList expected{"connect active", "error 4", "disconnect inactive"};
        if (runsUnderWine())
            QSKIP("Wine reads a reset (RST) as the end of the stream, Windows as WSAECONNRESET");
        FakeHost host;
        Recorded r(host.port());
        r.closeOnError = handlerCloses;
        const auto peer = connectedTo(host, r);
        QVERIFY(peer);
        peer->reset();
        QVERIFY(waitUntil([&] { return r.events == expected; }));
    }

    void everyByteOfALargeReadArrives() {
        FakeHost host;
        Recorded r(host.port());
        const auto peer = connectedTo(host, r);
        QVERIFY(peer);
        QByteArray sent;
        // Running numbers make a lost, repeated or swapped piece visible, which one repeated byte
        // would not. The numbers up to 9999 take 48890 bytes with their spaces, and those from
        // 10000 to 35184 take the other 151110.
        for (int i = 0; sent.size() < 200000; ++i)
            sent += QByteArray::number(i) + ' ';
        peer->sendRaw(sent);
        // Waits for the size first, since the bytes may come in many reads; the contents are
        // compared once all are there.
        QVERIFY(waitUntil([&] { return r.socket.connection()->unreadBytes().size() == sent.size(); }));
        QCOMPARE(r.socket.connection()->unreadBytes().toByteArray(), sent);
        QCOMPARE(r.events, (QStringList{"connect active", "read"}));
    }

    void messagesLeaveWithTheirNulInOrder() {
        FakeHost host;
        Recorded r(host.port());
        const auto peer = connectedTo(host, r);
        QVERIFY(peer);
        r.socket.connection()->sendMessage("jken");
        // An empty message still sends its NUL, so the host must count three messages and not two.
        r.socket.connection()->sendMessage("");
        r.socket.connection()->sendMessage("[ken] : hi");
        QVERIFY(peer->waitForMessages(3));
        QCOMPARE(peer->messages(), (QByteArrayList{"jken", "", "[ken] : hi"}));
    }

    void aSendQueuePastItsLimitIsASendErrorAfterTheSender() {
        FakeHost host;
        Recorded r(host.port());
        const auto peer = connectedTo(host, r);
        QVERIFY(peer);
        Connection* c = r.socket.connection();
        const QByteArray half(Connection::SendQueueLimit / 2 - 1, 'x'); // with its NUL, half the limit
        c->sendMessage(half);
        c->sendMessage(half);
        QVERIFY(c->isOpen());
        // The two halves together reach the limit without passing it, so the connection was still
        // open; these two bytes, the x and its NUL, go past it.
        c->sendMessage("x");
        // Only marked: the events come once the code that sent has returned.
        QVERIFY(!c->isOpen());
        QCOMPARE(r.events, QStringList{"connect active"});
        // The error comes before the disconnect, and both come only while the test waits, never
        // inside sendMessage.
        QVERIFY(waitUntil([&] {
            return r.events == (QStringList{"connect active", "error 1", "disconnect inactive"});
        }));
        QVERIFY(peer->waitForClose());
    }
};

QTEST_GUILESS_MAIN(ClientSocketTest)
#include "client_socket_test.moc"
