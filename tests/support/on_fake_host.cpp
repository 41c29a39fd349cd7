/*
 * Joins a real participant to a fake host, using caughtUp() to wait until the bytes sent have been
 * handled.
 */
#include "on_fake_host.h"

OnFakeHost::OnFakeHost(const QString& name, const QHostAddress& hostAddress) : fake(hostAddress), me(name) {}

bool OnFakeHost::connect(const QByteArray& address) {
    host = me.connectTo(fake, address);
    return host != nullptr;
}

bool OnFakeHost::join(const QByteArrayList& messages, const QByteArray& address) {
    if (!connect(address))
        return false;
    host->send(messages);
    return me.caughtUp(*host);
}

bool OnFakeHost::deliver(const QByteArray& bytes) {
    // Needs a successful connect() or join() first, since host is null until then.
    host->sendRaw(bytes);
    return me.caughtUp(*host);
}

QByteArrayList OnFakeHost::sent() {
    // The chat line "mark" closes the batch: takeThrough() returns the messages up to it, and it
    // is then dropped.
    me.say(QStringLiteral("mark"));
    QByteArrayList messages = host->takeThrough("[" + me.chat.myName() + "] : mark");
    if (!messages.isEmpty())
        messages.removeLast();
    return messages;
}
