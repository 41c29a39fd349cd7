// The sender's side of the fetch: one listening socket on a port the system chooses, open while
// at least one offer is pending, answering each request with "OK" and the file's bytes (sendfile
// on Linux, read and send on Windows) or with "NO" (docs/file-transfer.md). Each connection ends
// through one close path.
#pragma once

#include "platform/socket_events.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>

class FileSender {
public:
    FileSender();
    ~FileSender();
    FileSender(const FileSender&) = delete;
    FileSender& operator=(const FileSender&) = delete;

    // Makes the offer fetchable; the port every pending offer shares, or nothing when no socket
    // can listen.
    std::optional<quint16> addOffer(int id, const QString& path, qint64 bytes, const QByteArray& token);
    // The offer ends (cancelled, or its sender left the chat): its fetches end with it.
    void endOffer(int id);
    void endAll();
    bool isPending(int id) const { return offers.contains(id); }

    // Bytes of the file the receiver holds while a fetch streams: its offset and what was sent.
    std::function<void(int id, qint64 bytes)> onProgress;
    // The last byte was sent: the offer has been fetched whole and is used up.
    std::function<void(int id)> onFetched;
    std::function<void(int id)> onExpired;

private:
    struct Offer {
        QString path;
        qint64 bytes;
        QByteArray token;
        QDeadlineTimer expiry;
    };
    enum class EndReason { Done, Refused, Broken, Idle, OfferEnded };
    class Fetch;
    class Listener final : public socket_events::Handler {
    public:
        explicit Listener(FileSender& sender) : sender(sender) {}
        void socketReadable() override { sender.acceptFetches(); }
        void socketWritable() override {}

    private:
        FileSender& sender;
    };
    struct Failures {
        int count = 0;
        QDeadlineTimer windowEnd;
    };

    bool listen();
    void closeListener();
    void acceptFetches();
    void takeRequest(Fetch& fetch, QByteArrayView line);
    void refuse(Fetch& fetch, QByteArrayView reason, bool failedTry);
    bool limited(quint32 address) const;
    void startWaiting();
    void startStreaming(Fetch& fetch);
    void endFetch(Fetch& fetch, EndReason reason);
    void sweep();
    void tick();
    int streamingCount() const;

    QHash<int, Offer> offers;
    int listening = -1;
    quint16 port = 0;
    Listener listener{*this};
    std::list<std::unique_ptr<Fetch>> fetches;
    std::deque<Fetch*> waiting;
    QHash<quint32, Failures> failures;
    QTimer clock; // offers' lifetimes and the fetches' time limits
    bool sweepDue = false;
};
