// The transfers beside the chat, put together for both programs: the chat hands arriving offers
// to the transfer list and sends the offers it makes; each end of a transfer is one log line; and
// with --trace every step is one line ("file offer K NAME BYTES", "file progress K BYTES",
// "file done K PATH", "file failed K REASON").
#pragma once

#include <QByteArray>
#include <functional>

class ChatView;
class TChatWindow;
class TransferList;
struct Transfer;

#include <QString>

// Offers the file to roster entry index, once it is hashed; the transfer's number, or -1 when the
// index names nobody else or the path no readable file.
int offerFile(TChatWindow& chat, TransferList& transfers, int index, const QString& path);
void wireTransfers(TChatWindow& chat, TransferList& transfers, ChatView& view);
void traceTransfers(TransferList& transfers, std::function<void(const QByteArray& utf8Line)> sink);
// One transfer as /files lists it: "K in|out STATE NAME BYTES DONE PEER [PATH or REASON]".
QByteArray transferLine(const Transfer& transfer);
