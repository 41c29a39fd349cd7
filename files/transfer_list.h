// Every offer of this run, in and out, numbered from 1 in the order they were made, with its
// state and progress: what the transfers window and the console's /files show, and the one place
// their commands act (accept, reject, cancel). It knows nothing of the chat: the chat hands it
// the offers that arrive and sends the ones it makes.
#pragma once

#include "file_offer.h"
#include "file_sender.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <memory>

class FileHasher;
class FileReceiver;

struct Transfer {
    enum class Direction { In, Out };
    enum class State { Hashing, Offered, Active, Done, Failed, Rejected, Cancelled };

    int number = 0;
    Direction direction = Direction::In;
    QString name; // in: the safe name it is saved under; out: the file's own name
    qint64 bytes = 0;
    QString peer;
    State state = State::Hashing;
    qint64 done = 0;
    QString path;   // out: the file offered; in: where it was saved, once done
    QString reason; // why it failed, for people
    file_offer::Offer offer;
    quint64 recipient = 0; // out: the chat's name for the participant it goes to
    QElapsedTimer started; // of the present fetch
    qint64 startedAt = 0;  // bytes already there when it started

    bool isOpen() const {
        return state == State::Hashing || state == State::Offered || state == State::Active;
    }
    // Bytes per second since the present fetch started; 0 before there is a figure.
    double speed() const;
    // Seconds until the end at the present speed; -1 when unknown.
    qint64 secondsLeft() const;
};

const char* stateName(Transfer::State state);

class TransferList : public QObject {
    Q_OBJECT
public:
    // The progress reported at most this often per transfer.
    static constexpr int ProgressInterval = 200; // ms
    // Offers from peers that wait for the user at most: a peer's flood of offers cannot grow the
    // list and the window without end; more are shown in the log only.
    static constexpr int MaxWaitingOffers = 100;

    TransferList();
    ~TransferList() override;

    // The chat's side: sends the offer's private message to the recipient, false when it has
    // gone; and the sender's own address for the offer line.
    std::function<bool(quint64 recipient, const file_offer::Offer& offer)> sendOffer;
    std::function<QByteArray()> ownAddress;

    // Offers the file to the recipient once it is hashed; the transfer's number.
    int send(const QString& path, quint64 recipient, const QString& peer);
    // An offer arrived in a private message; its number, or -1 when too many wait already.
    int receive(const file_offer::Offer& offer, const QString& peer);
    // The commands; false when K names no transfer that can take it.
    bool accept(int number, const QString& folder);
    bool reject(int number);
    bool cancel(int number);
    // The sender left the chat: every offer out ends.
    void chatEnded();

    const std::map<int, Transfer>& transfers() const { return list; }
    const Transfer* find(int number) const;

signals:
    void offered(int number); // an offer made or arrived
    void progressed(int number);
    void finished(int number); // done, file saved or fetched whole
    void failed(int number);   // any other end, with its reason
    void changed(int number);  // anything about it

private:
    Transfer& add(Transfer::Direction direction, const QString& name, qint64 bytes, const QString& peer);
    void hashed(int number, const QByteArray& sha256, qint64 bytes);
    void progress(int number, qint64 done);
    void reportProgress(int number);
    void succeed(int number, const QString& path);
    void end(int number, Transfer::State state, const QString& reason);
    void dropWorkers(int number);

    std::map<int, Transfer> list;
    int lastNumber = 0;
    FileSender sender;
    std::map<int, std::unique_ptr<FileHasher>> hashers;
    std::map<int, std::unique_ptr<FileReceiver>> receivers;
    std::map<int, QElapsedTimer> lastProgress;
    QSet<int> progressDue; // a report waits for the end of the interval
};
