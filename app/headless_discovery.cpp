#include "headless_discovery.h"

#include "console_output.h"
#include "platform/discovery_query.h"
#include "ui/console_text.h"

#include <QEventLoop>

namespace {

// Every host that answers within the answer window.
QList<FoundHost> findHosts(quint16 port) {
    DiscoveryQuery query;
    QEventLoop loop;
    query.onFinished = [&loop] { loop.quit(); };
    query.start(discovery::broadcastTargets(), port);
    loop.exec();
    return query.hosts();
}

// "ADDRESS PORT PARTICIPANTS NAME", the name as a log line shows a peer's text.
QByteArray hostLine(const FoundHost& host) {
    return host.address.toString().toLatin1() + ' ' + QByteArray::number(host.port) + ' ' +
           QByteArray::number(host.participants) + ' ' + consoleText(host.name);
}

void noHostFound() { printLine(stderr, "no host found"); }

} // namespace

int runDiscover(const Options& options) {
    const QList<FoundHost> hosts = findHosts(options.port);
    if (hosts.isEmpty()) {
        noHostFound();
        return 1;
    }
    for (const FoundHost& host : hosts)
        printLine(stdout, hostLine(host));
    return 0;
}

std::optional<QString> autoConnectAddress(const Options& options) {
    const QList<FoundHost> hosts = findHosts(options.port);
    if (hosts.size() == 1)
        return hosts.first().address.toString();
    if (hosts.isEmpty()) {
        noHostFound();
        return std::nullopt;
    }
    printLine(stderr, "several hosts found; choose one with --connect ADDRESS:");
    for (const FoundHost& host : hosts)
        printLine(stderr, hostLine(host));
    return std::nullopt;
}
