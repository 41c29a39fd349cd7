// The receiver's side of one fetch: NAME.part in the chosen folder, resumed from its length;
// the connection to the first address that answers; the request; the content, hashed as it
// arrives; the check of size and SHA-256; the final name that replaces nothing
// (docs/file-transfer.md). Each way it ends goes through one close path with its reason.
#pragma once

#include "file_offer.h"
#include "hash_worker.h"
#include "platform/socket_events.h"

#include <QDeadlineTimer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class FileReceiver final : public socket_events::Handler {
public:
    FileReceiver(const file_offer::Offer& offer, const QString& folder);
    ~FileReceiver();
    FileReceiver(const FileReceiver&) = delete;
    FileReceiver& operator=(const FileReceiver&) = delete;

    // Opens NAME.part and starts the fetch; the result comes through the callbacks, perhaps at once.
    void start();
    // The user's cancel: the connection ends and NAME.part is removed.
    void cancel();

    qint64 received() const { return have; } // bytes of the file in NAME.part
    QString partPath() const { return part; }

    std::function<void(qint64 bytes)> onProgress;
    std::function<void(const QString& path)> onDone;
    std::function<void(const QString& reason)> onFailed; // a reason for people, in Japanese

    void socketReadable() override;
    void socketWritable() override;

private:
    enum class State { Idle, Connecting, Answer, Content, Ended };

    bool openPart();
    void connectNext();
    void sendRequest();
    bool takeAnswerFrom(QByteArrayView& bytes);
    bool takeAnswer();
    bool store(const char* piece, QByteArrayView bytes);
    void wakeFor(qint64 remaining);
    void finish();
    void fail(const QString& reason);
    void closeConnection();
    void closeFile();
    void tick();

    file_offer::Offer offer;
    QString folder;
    QString name; // the safe name
    QString part;
    State state = State::Idle;
    int file = -1;
    int socket = -1;
    int nextAddress = 0;
    qint64 have = 0;
    int wakeBytes = 1; // the socket's low mark for reading
    QByteArray answer;
    HashWorker hash;
    QDeadlineTimer due;
    QTimer clock;
};
