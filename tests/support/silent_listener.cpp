/*
 * Fills a loopback listener's accept queue with one connection that is not accepted, then waits
 * until the kernel's own figures show the queue full. The constructor does all the setup and
 * returns at the first step that fails, which leaves the silent flag false, so a test checks that
 * flag before it relies on the port.
 */
#include "silent_listener.h"

#include "wait_for.h"

#include <QFile>
#include <QString>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The listening socket's accept queue is full once it holds more than its backlog (the kernel
// reports both for a listening socket in TCP_INFO).
bool acceptQueueFull(int listener) {
    tcp_info info{};
    // With a backlog of 0, one queued connection gives 1 > 0 and counts as full; an empty queue
    // gives 0 > 0 and does not.
    socklen_t length = sizeof info;
    return ::getsockopt(listener, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
           info.tcpi_unacked > info.tcpi_sacked;
}

} // namespace

SilentListener::SilentListener()
    : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
      filler_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 0) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    // The bind asked for port 0, so the number is known only after getsockname has filled it in.
    port_ = ntohs(address.sin_port);
    if (::connect(filler_, reinterpret_cast<sockaddr*>(&address), length) != 0)
        return;
    silent_ = waitUntil([this] { return acceptQueueFull(listener_); });
}

SilentListener::~SilentListener() {
    ::close(filler_);
    ::close(listener_);
}

int SilentListener::pendingAttempts() const {
    QFile table(QStringLiteral("/proc/net/tcp"));
    // A table that can't be read gives -1, which stays distinct from 0 attempts.
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    // Columns: sl local_address rem_address st ...; addresses as hex "0100007F:PORT", SYN-SENT is 02.
    const QByteArray peer = QByteArray::number(port_, 16).toUpper().rightJustified(4, '0');
    int count = 0;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> columns = line.simplified().split(' ');
        // Port 8080 is looked for as 0100007F:1F90 in the remote column; the filler matches there
        // too, but its state is established, not 02.
        if (columns.size() > 3 && columns[2] == "0100007F:" + peer && columns[3] == "02")
            ++count;
    }
    return count;
}
