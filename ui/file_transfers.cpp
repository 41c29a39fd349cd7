/*
 * Connects the chat, the transfer list and the view by callbacks and signals. An outgoing offer
 * goes through offerFile to the list's send, and the list reaches the chat through sendOffer; an
 * arriving one comes through onFileOffer to receive. The lambdas hold references, so the chat, the
 * list and the view must stay alive while these can fire. Peer names are code page 932 bytes in
 * the chat and QString in the list.
 */
#include "file_transfers.h"

#include "chat/main.h"
#include "files/transfer_list.h"
#include "platform/cp932.h"
#include "platform/visible_text.h"

#include <QDir>
#include <QFileInfo>

namespace {

QByteArray shown(const QString& text) {
    return visibleText(text).toUtf8();
}

// Expects a transfer that has ended: a state other than Done gets a failure text with the reason.
QString endLine(const Transfer& t) {
    if (t.state == Transfer::State::Done)
        return t.direction == Transfer::Direction::In
                   ? QStringLiteral("ファイル「%1」を受け取りました: %2")
                         .arg(t.name, QDir::toNativeSeparators(t.path))
                   : QStringLiteral("ファイル「%1」を %2 が受け取りました").arg(t.name, t.peer);
    return t.direction == Transfer::Direction::In
               ? QStringLiteral("ファイル「%1」を受け取れませんでした: %2").arg(t.name, t.reason)
               : QStringLiteral("ファイル「%1」を送れませんでした: %2").arg(t.name, t.reason);
}

} // namespace

int offerFile(TChatWindow& chat, TransferList& transfers, int index, const QString& path) {
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable() || index == chat.myIndex())
        return -1;
    // The transfer is tied to this id instead of the index, since an index points at another entry
    // once an earlier one is deleted while the file is being hashed.
    const EntryId recipient = chat.followEntry(index);
    if (!recipient)
        return -1;
    return transfers.send(file.absoluteFilePath(), recipient,
                          cp932::toUnicode(chat.users().Select(index).Name()));
}

void wireTransfers(TChatWindow& chat, TransferList& transfers, ChatView& view) {
    transfers.sendOffer = [&chat](quint64 recipient, const file_offer::Offer& offer) {
        return chat.sendFileOffer(recipient, offer);
    };
    transfers.ownAddress = [&chat] { return chat.fileOfferAddress(); };
    chat.onFileOffer = [&transfers](const QByteArray& sender, const file_offer::Offer& offer) {
        transfers.receive(offer, cp932::toUnicode(sender));
    };
    chat.onChatEnded = [&transfers] { transfers.chatEnded(); };
    // The signals carry just a number, so the transfer is looked up again, and one the list no
    // longer finds logs nothing.
    const auto logEnd = [&transfers, &view](int number) {
        if (const Transfer* t = transfers.find(number))
            view.logAppend(cp932::fromUnicode(visibleText(endLine(*t))));
    };
    QObject::connect(&transfers, &TransferList::finished, &transfers, logEnd);
    QObject::connect(&transfers, &TransferList::failed, &transfers, logEnd);
}

void traceTransfers(TransferList& transfers, std::function<void(const QByteArray&)> sink) {
    // Copies of this lambda live on in the connections, so sink is captured by value to outlast
    // the call. The formatter runs only for a transfer that is found; number 3 with 4096 bytes
    // done gives "file progress 3 4096".
    const auto line = [&transfers, sink](int number, auto what) {
        if (const Transfer* t = transfers.find(number))
            sink("file " + what(*t));
    };
    QObject::connect(&transfers, &TransferList::offered, &transfers, [line](int number) {
        line(number, [](const Transfer& t) {
            return "offer " + QByteArray::number(t.number) + ' ' + shown(t.name) + ' ' +
                   QByteArray::number(t.bytes);
        });
    });
    QObject::connect(&transfers, &TransferList::progressed, &transfers, [line](int number) {
        line(number, [](const Transfer& t) {
            return "progress " + QByteArray::number(t.number) + ' ' + QByteArray::number(t.done);
        });
    });
    QObject::connect(&transfers, &TransferList::finished, &transfers, [line](int number) {
        line(number,
             [](const Transfer& t) { return "done " + QByteArray::number(t.number) + ' ' + shown(t.path); });
    });
    QObject::connect(&transfers, &TransferList::failed, &transfers, [line](int number) {
        line(number, [](const Transfer& t) {
            return "failed " + QByteArray::number(t.number) + ' ' + shown(t.reason);
        });
    });
}

QByteArray transferLine(const Transfer& t) {
    const bool in = t.direction == Transfer::Direction::In;
    // A transfer that is not Done ends with its reason; when the tail is empty, the separating
    // blank is left out too.
    const QString tail = t.state == Transfer::State::Done ? QDir::toNativeSeparators(t.path) : t.reason;
    return QByteArray::number(t.number) + (in ? " in " : " out ") + stateName(t.state) + ' ' + shown(t.name) +
           ' ' + QByteArray::number(t.bytes) + ' ' + QByteArray::number(t.done) + ' ' + shown(t.peer) +
           (tail.isEmpty() ? QByteArray() : ' ' + shown(tail));
}
