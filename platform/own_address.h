// Finding the host's own IPv4 address, the one it announces when it starts hosting.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>

namespace own_address {

// What the choice needs to know of one network interface.
struct Interface {
    bool up = false;
    bool running = false;
    bool pointToPoint = false;
    QList<QHostAddress> addresses;
};

// The choice itself, over the machine's interfaces and the resolution of its own host name:
// a point-to-point link that is up and running stands for an active dial-up connection and
// decides; otherwise the first IPv4 address of the resolution, except that a resolution giving
// only loopback addresses, or nothing, yields to a non-loopback IPv4 address of an interface that
// is up. Empty when nothing is found.
QByteArray choose(const QList<Interface>& interfaces, const QList<QHostAddress>& resolved);

// The choice over this machine's interfaces and host name.
QByteArray find();

} // namespace own_address
