/*
 * Searches for hosts once and reports the outcome on the console, either as a list or as the one
 * address to join. Both entry points wait in a local event loop until the query finishes, so
 * callers get a plain return value. Only the list of --discover goes to standard output; remarks
 * and the choices after an undecided search go to standard error.
 */
#include "headless_discovery.h"

#include "console_output.h"
#include "platform/console_text.h"
#include "platform/discovery_query.h"

#include <QEventLoop>

#include <algorithm>

namespace {

// Every host that answers within the answer window.
QList<FoundHost> findHosts(quint16 port) {
    DiscoveryQuery query;
    QEventLoop loop;
    // The handler refers to the loop on this stack; its quit is what lets exec below return.
    query.onFinished = [&loop] { loop.quit(); };
    query.start(discovery::broadcastTargets(), port);
    loop.exec();
    return query.hosts();
}

// A host whose answers disagree may have somebody answering in its name.
void warnConflicting(const QList<FoundHost>& hosts) {
    for (const FoundHost& host : hosts)
        if (host.conflicting)
            printLine(stderr, "conflicting answers from " + host.address.toString().toLatin1());
}

bool anyConflicting(const QList<FoundHost>& hosts) {
    return std::any_of(hosts.begin(), hosts.end(), [](const FoundHost& host) { return host.conflicting; });
}

// "ADDRESS PORT PARTICIPANTS NAME", the name as a log line shows a peer's text.
QByteArray hostLine(const FoundHost& host) {
    // With the name last, a reader can split off three fields at the spaces and take the rest as
    // the name.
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
    warnConflicting(hosts);
    return 0;
}

std::optional<QString> autoConnectAddress(const Options& options) {
    const QList<FoundHost> hosts = findHosts(options.port);
    // A single host is not enough: if its answers conflict, it falls through to the warning and
    // the list, and the user has to name the address.
    if (hosts.size() == 1 && !anyConflicting(hosts))
        return hosts.first().address.toString();
    if (hosts.isEmpty()) {
        noHostFound();
        return std::nullopt;
    }
    warnConflicting(hosts);
    printLine(stderr, anyConflicting(hosts) ? "answers disagree; choose a host with --connect ADDRESS:"
                                            : "several hosts found; choose one with --connect ADDRESS:");
    for (const FoundHost& host : hosts)
        printLine(stderr, hostLine(host));
    return std::nullopt;
}
