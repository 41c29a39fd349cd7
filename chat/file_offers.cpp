// Files offered through the chat: the private message that carries an offer to a participant,
// and the recognition of one that arrives. The file itself never travels through the chat
// (docs/file-transfer.md); the chat's protocol is unchanged.
#include "main.h"

#include "files/file_offer.h"
#include "texts.h"

EntryId TChatWindow::followEntry(std::int32_t index) {
    if (!(isHosting() || isJoined()) || !inRoster(index))
        return 0;
    return Users.Select(index).id();
}

// The roster is gone: the chat has ended, and with it this copy's offers.
void TChatWindow::fileOffersEnded() {
    if (onChatEnded)
        onChatEnded();
}

QByteArray TChatWindow::fileOfferAddress() const {
    if (isHosting())
        return HostAddress;
    if (isJoined() && Chat_Client.connection())
        return Chat_Client.connection()->localAddress();
    return {};
}

bool TChatWindow::sendFileOffer(EntryId recipient, const file_offer::Offer& offer) {
    const std::int32_t index = recipient ? Users.indexOfId(recipient) : -1;
    if (!inRoster(index) || (isHosting() && index == 0))
        return false;
    const QByteArray message = "m" + (isHosting() ? QByteArray("0") : QByteArray::number(index)) + ":" +
                               file_offer::messageText(offer);
    const QByteArray name = Users.Select(index).Name();
    if (isHosting()) {
        if (Connection* recipient = Users.Select(index).Socket())
            recipient->sendMessage(message);
    } else if (isJoined()) {
        Chat_Client.connection()->sendMessage(message);
    }
    log("<" + name + texts::OfferSentHead + cp932::fromUnicode(offer.name) + texts::OfferSentMiddle +
        cp932::fromUnicode(file_offer::sizeText(offer.bytes)) + texts::OfferSentTail);
    return true;
}

// A private message whose text is exactly an offer is shown as one line and handed on; any other
// is shown as a private message.
bool TChatWindow::takeFileOffer(std::int32_t sender, QByteArrayView text) {
    const auto offer = file_offer::fromMessageText(text);
    if (!offer || !onFileOffer)
        return false;
    const QByteArray name = Users.Select(sender).Name();
    const QByteArray line = "<" + name + texts::OfferHead + cp932::fromUnicode(offer->name) +
                            texts::OfferMiddle + cp932::fromUnicode(file_offer::sizeText(offer->bytes)) +
                            texts::OfferTail;
    log(line);
    view.noticeArrival({Arrival::Kind::PrivateMessage, name, {line}});
    onFileOffer(name, *offer);
    return true;
}
