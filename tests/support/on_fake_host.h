// A participant copy of the chat on a FakeHost: the copy, and the host's end of its connection
// that the test speaks through byte by byte.
#pragma once

#include "chat_harness.h"
#include "raw_peer.h"

#include <memory>

class OnFakeHost {
public:
    explicit OnFakeHost(const QString& name = QStringLiteral("ken"),
                        const QHostAddress& hostAddress = QHostAddress(QHostAddress::LocalHost));

    // Connects to the fake host at address and waits for the participant's "j"; false when it
    // did not come.
    bool connect(const QByteArray& address = "127.0.0.1");
    // Connects, has the host send the messages and waits until they have been handled.
    bool join(const QByteArrayList& messages, const QByteArray& address = "127.0.0.1");
    // Has the host send the bytes and waits until they have been handled.
    bool deliver(const QByteArray& bytes);
    // What the participant sent since the last look, up to a chat line it sends now.
    QByteArrayList sent();

    FakeHost fake;
    ChatHarness me;
    std::unique_ptr<RawPeer> host;
};
