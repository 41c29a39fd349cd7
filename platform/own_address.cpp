/*
 * Picks one IPv4 address for the machine and gives it as dotted text. find() gathers the system's
 * interfaces and the addresses its own host name resolves to, then hands both to choose(), which
 * asks the system nothing itself. So the order of preference can be tried on made-up lists.
 */
#include "own_address.h"

#include <QHostInfo>
#include <QNetworkInterface>

namespace own_address {
namespace {

bool isIpv4(const QHostAddress& a) { return a.protocol() == QAbstractSocket::IPv4Protocol; }

QByteArray dotted(const QHostAddress& a) { return a.toString().toLatin1(); }

// The result points into the list passed in, so that list must outlive it; null when nothing fits.
const QHostAddress* firstIpv4(const QList<QHostAddress>& addresses, bool skipLoopback) {
    for (const QHostAddress& a : addresses)
        if (isIpv4(a) && !(skipLoopback && a.isLoopback()))
            return &a;
    return nullptr;
}

} // namespace

QByteArray choose(const QList<Interface>& interfaces, const QList<QHostAddress>& resolved) {
    for (const Interface& i : interfaces)
        if (i.up && i.running && i.pointToPoint)
            if (const QHostAddress* a = firstIpv4(i.addresses, false))
                return dotted(*a);

    const QHostAddress* first = firstIpv4(resolved, false);
    if (first && firstIpv4(resolved, true))
        return dotted(*first);
    // Only loopback addresses, or none at all (a name that no hosts file holds).
    for (const Interface& i : interfaces)
        if (i.up)
            if (const QHostAddress* a = firstIpv4(i.addresses, true))
                return dotted(*a);
    // What is left here is a loopback address from the resolution, or null, which gives the empty
    // result.
    return first ? dotted(*first) : QByteArray();
}

QByteArray find() {
    QList<Interface> interfaces;
    for (const QNetworkInterface& ni : QNetworkInterface::allInterfaces()) {
        Interface i;
        i.up = ni.flags().testFlag(QNetworkInterface::IsUp);
        i.running = ni.flags().testFlag(QNetworkInterface::IsRunning);
        i.pointToPoint = ni.flags().testFlag(QNetworkInterface::IsPointToPoint);
        for (const QNetworkAddressEntry& entry : ni.addressEntries())
            i.addresses.append(entry.ip());
        interfaces.append(i);
    }
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    // fromName() blocks until the lookup ends. A failed one counts as an empty resolution, leaving
    // the interfaces to decide.
    return choose(interfaces, info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>{});
}

} // namespace own_address
