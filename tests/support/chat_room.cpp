/*
 * Builds a room of real chat copies; a newcomer counts only once the earlier participants still
 * joined have logged its arrival.
 */
#include "chat_room.h"

ChatRoom::ChatRoom(const QString& hostName) : host(hostName) {
    port = host.host();
}

ChatHarness* ChatRoom::join(const QString& name) {
    auto newcomer = std::make_unique<ChatHarness>(name);
    // Port 0 means that the host did not start.
    if (!port || !newcomer->join(port))
        return nullptr;
    for (const auto& earlier : participants)
        if (earlier->chat.isJoined() && !earlier->waitForLog("<" + name + "> が参加します。"))
            return nullptr;
    participants.push_back(std::move(newcomer));
    return participants.back().get();
}
