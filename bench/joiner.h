// Brings clients into the chat or the channel, at most `parallel` at a time: with 1, each client
// connects only after the one before it has its answer (the join storm). Join time is from the
// start of the connect to the end of the server's answer ("y", or the end of the NAMES list).
#pragma once

#include "client.h"
#include "event_thread.h"
#include "protocol.h"

#include <functional>
#include <string>
#include <vector>

struct JoinOutcome {
    bool ok = false;
    std::string failure;
    std::int64_t startNs = 0;
    std::int64_t endNs = 0;
};

JoinOutcome joinAll(std::vector<Client>& clients, const Protocol& protocol, int port, int parallel, SharedCounts& counts,
                    const std::function<void(Client&)>& adopt, int timeoutSeconds);
