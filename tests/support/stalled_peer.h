// A peer that has stopped reading: a plain socket to 127.0.0.1 with the smallest receive buffer
// the system allows, which reads nothing, so that the host's kernel queue for it fills after a
// little and everything more waits in the host's own queue for that connection.
#pragma once

#include <QByteArray>

class StalledPeer {
public:
    explicit StalledPeer(quint16 port);
    ~StalledPeer();
    StalledPeer(const StalledPeer&) = delete;
    StalledPeer& operator=(const StalledPeer&) = delete;

    bool isConnected() const { return fd_ >= 0; }
    // Sends one message and its NUL.
    void send(const QByteArray& text);

private:
    int fd_ = -1;
};
