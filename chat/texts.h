// The chat's own texts, in code page 932 as they go to the log, the caption and the wire.
#pragma once

#include "platform/cp932.h"
#include "platform/read_allowance.h"
#include "platform/server_socket.h"
#include "platform/write_scheduler.h"
#include "roster_caps.h"

#include <QByteArray>

namespace texts {

// The literal is read up to its terminating zero, so a text cannot contain a zero character
// itself. The constants below call this during static initialisation, as a rule before main, so
// the conversion must not depend on anything main sets up, such as the QApplication.
inline QByteArray sjis(const char16_t* text) { return cp932::fromUnicode(QString::fromUtf16(text)); }

// A limit as its log lines state it: a whole number, of bytes in MiB.
inline QByteArray number(double n) {
    // The cast drops the fraction, so 2.9 becomes "2". Given the double itself, QByteArray::number
    // would print six significant digits, and 1048576 would come out as 1.04858e+06.
    return QByteArray::number(qint64(n));
}
inline QByteArray mebibytes(double bytes) {
    // One MiB is 1 << 20 = 1048576 bytes: 8388608 gives "8MiB", while 1572864, one and a half,
    // gives "1MiB" because number() cuts the fraction.
    return number(bytes / (1 << 20)) + "MiB";
}

// The constants hold code page 932 bytes, not UTF-8. Text in this code page has to go through
// cp932::toUnicode before a Qt widget shows it, as the message window does with the recipient's
// name.
inline const QByteArray AppTitle = sjis(u"みるりん");
inline const QByteArray Credit = sjis(u"みるりん開発チーム");
// ASCII letters have the same bytes in code page 932, so the English texts here need no sjis().
inline const QByteArray DefaultName = "user";

// Captions.
inline const QByteArray ServerReadWarning = "ServerRead Warning";
inline const QByteArray ClientReadWarning = "ClientRead Warning";
// Starts with a closing parenthesis, so the text put before it has to contain the opening one.
inline const QByteArray HostingTail = sjis(u") サーバーで起動中");
inline const QByteArray ChattingTail = sjis(u")でチャット中");
inline const QByteArray ConnectCaption = sjis(u"接続");
inline const QByteArray SendCaption = sjis(u"送信");
inline const QByteArray AwayMark = " (away)";

// Log lines of hosting.
inline const QByteArray NoTcpIp = sjis(u"ＴＣＰ／ＩＰを認識できません。");
inline const QByteArray ServerStartedHead = sjis(u"ＩＰアドレス (");
inline const QByteArray ServerStartedTail = sjis(u")でサーバー開始しました。");
inline const QByteArray WaitingForClients = sjis(u"クライアントの接続を待っています。");
inline const QByteArray ServerClosed = sjis(u"サーバーを閉じました");
// The "> " closes a name, so "<" and the name have to come first. ClientJoinTail differs from this
// text only in its final full stop, so the two are not interchangeable byte for byte.
inline const QByteArray HostJoinTail = sjis(u"> が参加します");
inline const QByteArray LeaveTail = sjis(u"> 任意切断");
inline const QByteArray NotDiscoverable = sjis(u"他の人から見えるようにできません: UDP ポート ");
// The number is taken from the constant in roster_caps, so the text follows when the cap changes.
inline const QByteArray EntriesPerConnectionCap = sjis(u"参加の制限: 1つの接続から参加できるのは") +
                                                  QByteArray::number(roster_caps::EntriesPerConnection) +
                                                  sjis(u"人までです。それ以上の参加は無視します");
inline const QByteArray RosterFullHead = sjis(u"参加の制限: 名簿が") +
                                         QByteArray::number(roster_caps::RosterEntries) +
                                         sjis(u"人に達しています。<");
inline const QByteArray RosterFullTail = sjis(u"> の接続を切ります");
inline const QByteArray EntriesPerAddressHead = sjis(u"参加の制限: 1つのアドレスから参加できるのは") +
                                                QByteArray::number(roster_caps::EntriesPerAddress) +
                                                sjis(u"人までです。");
inline const QByteArray EntriesPerAddressTail = sjis(u" からの新しい参加は断ります");
inline const QByteArray ConnectionsPerAddressHead = sjis(u"接続の制限: 1つのアドレスからの接続は") +
                                                    number(ServerSocket::MaxConnectionsPerAddress) +
                                                    sjis(u"本までです。");
inline const QByteArray ConnectionsPerAddressTail = sjis(u" からのそれ以上の接続は切ります");
// Dividing by 1000 turns milliseconds into seconds, and a part of a second is lost: 2500 would
// read as 2.
inline const QByteArray UnjoinedEnded = sjis(u"接続の制限: ファイル記述子が足りないため、") +
                                        number(ServerSocket::UnjoinedGraceMs / 1000) +
                                        sjis(u"秒以上参加しない接続を古い順に切ります");
// States two limits side by side, messages and MiB per second, and ends with "<" so that a name
// and then ReadSlowedTail complete the line.
inline const QByteArray ReadSlowedHead = sjis(u"受信の制限: 1つの接続から読むのは毎秒") +
                                         number(ReadAllowance::MessagesPerSecond) + sjis(u"件・") +
                                         mebibytes(ReadAllowance::BytesPerSecond) + sjis(u"までです。<");
inline const QByteArray ReadSlowedTail = sjis(u"> からはそれより速く届くので、遅らせて順に読みます");
// What a newcomer that is refused is told, as a chat line of the host's before the connection ends.
inline const QByteArray RefusedRosterFull = sjis(u"参加できません: 名簿が") +
                                            QByteArray::number(roster_caps::RosterEntries) +
                                            sjis(u"人に達しています");
inline const QByteArray RefusedAddressShare =
    sjis(u"参加できません: このアドレスから参加できる人数を超えています");
// Ends inside an open "<": a name and a text that starts with ">" have to follow.
inline const QByteArray SendBudgetHead =
    sjis(u"送信の制限: 全員への未送信が") + mebibytes(WriteScheduler::SendBudgetBytes) +
    sjis(u"を超えました。いちばん多く溜めているアドレスの、いちばん長く受け取っていない <");

// Log lines of joining.
inline const QByteArray NoAddress = sjis(u"接続先ＩＰを指定して下さい");
inline const QByteArray InvalidAddressHead = sjis(u"「");
inline const QByteArray InvalidAddressTail = sjis(u"」はＩＰアドレスではありません (例: 192.168.1.10)");
inline const QByteArray ConnectingTail = sjis(u"に接続中...");
inline const QByteArray AttemptUnderWayTail =
    sjis(u"に接続しようとしているところです。やめるには 接続 → 切断 を選んで下さい");
inline const QByteArray ServerNotFound = sjis(u"サーバーが見つかりません。");
inline const QByteArray ConnectDone = sjis(u"接続完了");
inline const QByteArray UserDisconnected = sjis(u"接続を切りました");
inline const QByteArray ConnectionLost = sjis(u"サーバーとの接続が切れました");
inline const QByteArray Refused = sjis(u"サーバーから接続を拒否されました。");
inline const QByteArray ClientJoinTail = sjis(u"> が参加します。");
inline const QByteArray UnaskedAddress = sjis(u"頼んでいないアドレスがホストから届いたので無視しました");
inline const QByteArray NotAnAddress = sjis(u"ホストから届いたアドレスが正しくないので無視しました");
inline const QByteArray HostRosterCap = sjis(u"受信の制限: サーバーの名簿は") +
                                        QByteArray::number(roster_caps::HostRosterEntries) +
                                        sjis(u"人まで受け取ります。それ以上は無視します");

// Beeps and private messages.
inline const QByteArray BeepFrom = "send beep from ";
inline const QByteArray BeepSound = "ChatBeep.wav";
inline const QByteArray IncomingHead = " incoming massage from ";
inline const QByteArray OutgoingHead = " send massage to ";
inline const QByteArray BlockTail = " ----";
// The count of lines left out goes between the two pieces: 12 gives …（ほかに 12 行）.
inline const QByteArray BlockRestHead = sjis(u"…（ほかに ");
inline const QByteArray BlockRestTail = sjis(u" 行）");
inline const QByteArray ReplySenderGoneTail =
    sjis(u"> はもうチャットにいないので、返事のウィンドウは開きません");

// Files offered in private messages.
inline const QByteArray OfferHead = sjis(u"> からファイル「");
inline const QByteArray OfferMiddle = sjis(u"」(");
inline const QByteArray OfferTail = sjis(u") が届きました");
inline const QByteArray OfferSentHead = sjis(u"> にファイル「");
inline const QByteArray OfferSentMiddle = sjis(u"」(");
// In code page 932 the second byte of 申 is 0x5C, the same as a backslash, so code that scans this
// text byte by byte would find a backslash that is not there.
inline const QByteArray OfferSentTail = sjis(u") を申し出ました");

// A peer's message that could not be taken apart.
inline const QByteArray BadIndexHead = sjis(u"受信エラー: 番号ではありません: ");

} // namespace texts
