// A chat of real copies in this process: a host on a port of the system's choosing and
// participants that join it one after another.
#pragma once

#include "chat_harness.h"

#include <memory>
#include <vector>

class ChatRoom {
public:
    explicit ChatRoom(const QString& hostName = QStringLiteral("host"));

    // A participant that has finished its join and whose arrival every participant before it
    // has seen; null when that failed.
    ChatHarness* join(const QString& name);

    ChatHarness host;
    quint16 port = 0;

private:
    std::vector<std::unique_ptr<ChatHarness>> participants;
};
