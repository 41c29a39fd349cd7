/*
 * Keeps the record of each transfer, in and out, and moves it from state to state as its workers
 * report. An outgoing file is hashed first, then offered through the sender, and becomes active
 * when the first progress of its fetch arrives. An incoming offer waits for accept(), which starts
 * a receiver, or for reject(). Both directions meet in progress(), succeed() and end(), which
 * update the record, let the workers go and emit the signals. The number ties together the record,
 * its workers and the sender's offer.
 */
#include "transfer_list.h"

#include "file_hasher.h"
#include "file_receiver.h"
#include "safe_file_name.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>

// Average bytes per second since the start, leaving out what was there before: from startedAt 400
// to done 1400 in 2000 ms is 500. It is 0 until a millisecond has passed, which avoids dividing by
// zero.
double Transfer::speed() const {
    const qint64 ms = started.isValid() ? started.elapsed() : 0;
    return ms > 0 ? double(done - startedAt) * 1000.0 / double(ms) : 0.0;
}

// At 500 bytes per second with 2000 bytes to go the answer is 4; -1 means that no estimate is
// possible yet.
qint64 Transfer::secondsLeft() const {
    const double perSecond = speed();
    return perSecond > 0 ? qint64(double(bytes - done) / perSecond) : -1;
}

const char* stateName(Transfer::State state) {
    switch (state) {
    case Transfer::State::Hashing:
        return "hashing";
    case Transfer::State::Offered:
        return "offered";
    case Transfer::State::Active:
        return "active";
    case Transfer::State::Done:
        return "done";
    case Transfer::State::Failed:
        return "failed";
    case Transfer::State::Rejected:
        return "rejected";
    case Transfer::State::Cancelled:
        return "cancelled";
    }
    // Reached only by a value outside the enumerators above.
    return "";
}

TransferList::TransferList() {
    sender.onProgress = [this](int number, qint64 bytes) { progress(number, bytes); };
    sender.onFetched = [this](int number) { succeed(number, list[number].path); };
    sender.onExpired = [this](int number) {
        end(number, Transfer::State::Failed, QStringLiteral("30分のあいだ受け取られませんでした"));
    };
}

// Defined here because deleting the workers needs their complete types, which the headers above
// supply.
TransferList::~TransferList() = default;

Transfer& TransferList::add(Transfer::Direction direction, const QString& name, qint64 bytes,
                            const QString& peer) {
    // The count only goes up, so a late callback can never reach a newer transfer under its own
    // number.
    Transfer& t = list[++lastNumber];
    t.number = lastNumber;
    t.direction = direction;
    t.name = name;
    t.bytes = bytes;
    t.peer = peer;
    return t;
}

int TransferList::send(const QString& path, quint64 recipient, const QString& peer) {
    const QFileInfo info(path);
    Transfer& t = add(Transfer::Direction::Out, info.fileName(), info.size(), peer);
    t.path = info.absoluteFilePath();
    t.recipient = recipient;
    // The callbacks keep the number and look the record up when they run.
    const int number = t.number;
    auto hasher = std::make_unique<FileHasher>(t.path);
    hasher->onDone = [this, number](const QByteArray& sha256, qint64 bytes) {
        hashed(number, sha256, bytes);
    };
    hasher->onFailed = [this, number](const QString& reason) {
        end(number, Transfer::State::Failed, reason);
    };
    hasher->start();
    hashers[number] = std::move(hasher);
    emit changed(number);
    return number;
}

// Second half of send(), run once the digest is known. The offer is opened at the sender before it
// is announced, because the announcement carries the port.
void TransferList::hashed(int number, const QByteArray& sha256, qint64 bytes) {
    Transfer& t = list[number];
    dropWorkers(number);
    if (bytes > file_offer::MaxBytes)
        return end(number, Transfer::State::Failed, QStringLiteral("ファイルが大きすぎます"));
    const QByteArray address = ownAddress ? ownAddress() : QByteArray();
    // Also catches an ownAddress that is not set, since the address is then empty.
    if (!file_offer::isDottedQuad(address))
        return end(number, Transfer::State::Failed, QStringLiteral("チャットに参加していません"));
    const QByteArray token = file_offer::newToken();
    const auto port = sender.addOffer(number, t.path, bytes, token);
    if (!port)
        return end(number, Transfer::State::Failed, QStringLiteral("受け付けのソケットを開けません"));
    // The count of bytes hashed replaces the size seen in send(), so that size and digest describe
    // the same content even if the file changed in between.
    t.bytes = bytes;
    t.offer = {*port, bytes, sha256, token, {address}, t.name.left(file_offer::MaxNameBytes)};
    // left() counts UTF-16 units, which may take up to three bytes each in UTF-8, so units come
    // off the end until the encoded name fits.
    while (t.offer.name.toUtf8().size() > file_offer::MaxNameBytes)
        t.offer.name.chop(1);
    if (!sendOffer || !sendOffer(t.recipient, t.offer)) {
        // Nobody learnt of the offer, so it is withdrawn from the sender as well.
        sender.endOffer(number);
        return end(number, Transfer::State::Failed, QStringLiteral("相手がチャットにいません"));
    }
    t.state = Transfer::State::Offered;
    emit offered(number);
    emit changed(number);
}

int TransferList::receive(const file_offer::Offer& offer, const QString& peer) {
    const auto waiting = std::count_if(list.begin(), list.end(), [](const auto& entry) {
        return entry.second.direction == Transfer::Direction::In &&
               entry.second.state == Transfer::State::Offered;
    });
    // Counts just the incoming offers still unanswered. One too many leaves no record and no
    // signal, only -1.
    if (waiting >= MaxWaitingOffers)
        return -1;
    // The record shows the safe name, while t.offer keeps the name as it was sent.
    Transfer& t = add(Transfer::Direction::In, safe_file_name::of(offer.name), offer.bytes, peer);
    t.offer = offer;
    t.state = Transfer::State::Offered;
    emit offered(t.number);
    emit changed(t.number);
    return t.number;
}

// Takes a failed transfer as well as a waiting one, so the same offer can be tried again with a
// new receiver.
bool TransferList::accept(int number, const QString& folder) {
    const auto found = list.find(number);
    if (found == list.end() || found->second.direction != Transfer::Direction::In ||
        !(found->second.state == Transfer::State::Offered || found->second.state == Transfer::State::Failed))
        return false;
    Transfer& t = found->second;
    auto receiver = std::make_unique<FileReceiver>(t.offer, folder);
    receiver->onProgress = [this, number](qint64 bytes) { progress(number, bytes); };
    receiver->onDone = [this, number](const QString& path) { succeed(number, path); };
    receiver->onFailed = [this, number](const QString& reason) {
        end(number, Transfer::State::Failed, reason);
    };
    t.state = Transfer::State::Active;
    t.reason.clear();
    FileReceiver& r = *receiver;
    receivers[number] = std::move(receiver);
    emit changed(number);
    r.start();
    // start() may already have ended the transfer through a callback, and its final state must
    // then stand. The receiver is still alive here even so, because dropWorkers() puts off its
    // deletion.
    if (t.state == Transfer::State::Active) {
        t.done = r.received();
        // Bytes held at the start are not counted as speed.
        t.startedAt = t.done;
        t.started.start();
        emit changed(number);
    }
    return true;
}

bool TransferList::reject(int number) {
    const Transfer* t = find(number);
    if (!t || t->direction != Transfer::Direction::In || t->state != Transfer::State::Offered)
        return false;
    end(number, Transfer::State::Rejected, QStringLiteral("断りました"));
    return true;
}

bool TransferList::cancel(int number) {
    const Transfer* t = find(number);
    if (!t || !t->isOpen())
        return false;
    // Before end(), which takes the receiver out of the map.
    if (const auto r = receivers.find(number); r != receivers.end())
        r->second->cancel();
    sender.endOffer(number);
    end(number, Transfer::State::Cancelled, QStringLiteral("中止しました"));
    return true;
}

// Ends outgoing transfers only; incoming ones carry on without the chat.
void TransferList::chatEnded() {
    for (auto& [number, t] : list)
        if (t.direction == Transfer::Direction::Out && t.isOpen()) {
            sender.endOffer(number);
            end(number, Transfer::State::Failed, QStringLiteral("チャットを離れました"));
        }
}

const Transfer* TransferList::find(int number) const {
    const auto found = list.find(number);
    return found == list.end() ? nullptr : &found->second;
}

// Stores each count but limits how often it is reported: at once when the interval has passed or
// the last byte is in, otherwise through one timer for the rest of the interval. If the interval
// were 100 ms and 30 had passed, the timer would run for 70 and report the newest count.
void TransferList::progress(int number, qint64 done) {
    Transfer& t = list[number];
    if (t.state == Transfer::State::Offered) { // an outgoing offer's fetch has begun
        t.state = Transfer::State::Active;
        t.startedAt = 0;
        t.started.start();
    }
    t.done = done;
    QElapsedTimer& last = lastProgress[number];
    if (last.isValid() && last.elapsed() < ProgressInterval && done < t.bytes) {
        // Reported when the interval ends, so that a stalled transfer shows where it stopped.
        if (!progressDue.contains(number)) {
            progressDue.insert(number);
            QTimer::singleShot(ProgressInterval - int(last.elapsed()), this, [this, number] {
                progressDue.remove(number);
                // The transfer may have ended while the timer ran; its end has been reported
                // already.
                if (list[number].state == Transfer::State::Active)
                    reportProgress(number);
            });
        }
        return;
    }
    reportProgress(number);
}

void TransferList::reportProgress(int number) {
    lastProgress[number].start();
    emit progressed(number);
    emit changed(number);
}

void TransferList::succeed(int number, const QString& path) {
    Transfer& t = list[number];
    t.done = t.bytes;
    t.path = path;
    t.state = Transfer::State::Done;
    dropWorkers(number);
    emit progressed(number);
    emit finished(number);
    emit changed(number);
}

void TransferList::end(int number, Transfer::State state, const QString& reason) {
    Transfer& t = list[number];
    // The first ending wins: a failure that arrives after a cancel changes nothing and emits
    // nothing.
    if (!t.isOpen())
        return;
    t.state = state;
    t.reason = reason;
    // Before the signals, because a slot may call accept() again at once, and its new receiver
    // must not be the one dropped.
    dropWorkers(number);
    emit failed(number);
    emit changed(number);
}

// Workers end inside their own callbacks: they go once the callback has returned.
void TransferList::dropWorkers(int number) {
    // Shared pointers, so that the lambda below can be copied. It does nothing but hold the
    // workers until the event loop has run it and lets it go.
    std::shared_ptr<FileHasher> hasher;
    std::shared_ptr<FileReceiver> receiver;
    if (auto h = hashers.find(number); h != hashers.end()) {
        hasher = std::move(h->second);
        hashers.erase(h);
    }
    if (auto r = receivers.find(number); r != receivers.end()) {
        receiver = std::move(r->second);
        receivers.erase(r);
    }
    if (hasher || receiver)
        QMetaObject::invokeMethod(
            this, [hasher, receiver] {}, Qt::QueuedConnection);
}
