// What the host keeps about one run of hosting beside the roster: begun afresh by assignment when
// hosting ends, so that nothing of it reaches the next run.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <unordered_set>

class Connection;

struct HostState {
    // Connections for which a cap of the roster acted and was logged: once for each.
    std::unordered_set<const Connection*> capLogged;
    // The host's entries from each peer address, and the addresses whose share was logged.
    QHash<QByteArray, int> entriesPerAddress;
    QSet<QByteArray> addressCapLogged;
};
