// The joining copy's side of discovery: one query to a list of target addresses, then the answers
// that come back within the answer window, one per host. The targets are the caller's choice:
// the machine's broadcast addresses (discovery::broadcastTargets) in the program, 127.0.0.1 or a
// network namespace's own addresses in tests.
#pragma once

#include "discovery.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>

class QUdpSocket;

// A host that answered.
struct FoundHost {
    QHostAddress address;   // where the answer came from: reachable from here
    QHostAddress announced; // the address the host announces in its own log
    quint16 port = 0;       // the host's TCP port
    int participants = 0;
    QByteArray name; // code page 932
    // Another answer from the same address said something else of the host (its port, name or
    // announced address): somebody may be answering in its name.
    bool conflicting = false;
};

class DiscoveryQuery : public QObject {
public:
    // How long answers are taken after the query went out.
    static constexpr int AnswerWindowMs = 1000;
    // Hosts kept per query: whatever answers, the list stays small. One host per answering
    // address: an answer comes from the port the query went to.
    static constexpr int MaxHosts = 256;
    // Datagrams taken per readiness notice, so that a flood cannot hold up other events.
    static constexpr int DatagramsPerNotice = 64;

    std::function<void(const FoundHost&)> onFound;       // a new host, as it answers
    std::function<void(const FoundHost&)> onConflicting; // a listed host's answers disagree
    std::function<void()> onFinished;              // the answer window is over

    DiscoveryQuery();
    ~DiscoveryQuery() override;

    // Forgets the last query's hosts and sends a new query to port on every target. False when no
    // socket could be opened or no target could be sent to; onFinished still follows at the end
    // of the window.
    bool start(const QList<QHostAddress>& targets, quint16 port);
    bool isRunning() const { return timer.isActive(); }
    const QList<FoundHost>& hosts() const { return found; }

private:
    void onReadable();
    void take(QByteArrayView datagram, const QHostAddress& sender, quint16 senderPort);
    void compare(FoundHost& known, const FoundHost& again);
    void finish();
    void closeSocket();

    QUdpSocket* socket = nullptr;
    QTimer timer;
    quint32 token = 0;
    quint16 port = 0;
    QList<FoundHost> found;
};
