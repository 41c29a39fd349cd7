// The far end of one of the chat's connections: a socket pair stands in for a TCP peer, so that
// the chat's own connection code reads and writes a real descriptor. What the fuzz input says
// goes in; whatever the chat sends is read and dropped, as by a peer that keeps reading.
#pragma once

#include <QByteArrayView>
#include <functional>

class SocketPairPeer {
public:
    SocketPairPeer() = default;
    SocketPairPeer(const SocketPairPeer&) = delete;
    SocketPairPeer& operator=(const SocketPairPeer&) = delete;
    ~SocketPairPeer() { close(); }

    // Makes a new pair and returns the chat's end, for the socket component to adopt.
    int open();
    bool isOpen() const { return fd_ >= 0; }
    // Writes every byte; whenever the pair is full the chat gets its turn to read. Stops early
    // once the chat has closed its end.
    void send(QByteArrayView bytes, const std::function<void()>& chatsTurn);
    // Reads what the chat sent; notices when the chat has closed its end.
    void drain();
    void close();

private:
    int fd_ = -1;
};
