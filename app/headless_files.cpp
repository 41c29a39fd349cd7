/*
 * Carries out the console's file commands on the transfer list. The command word picks the method,
 * and the caller learns only whether the word was known here: a command that fails reports through
 * printError and still counts as handled. The chat and the transfer list are held by reference, so
 * both must outlive this object.
 */
#include "headless_files.h"

#include "chat/main.h"
#include "files/transfer_list.h"
#include "platform/cp932.h"
#include "ui/file_transfers.h"

#include <QDir>
#include <QStandardPaths>

HeadlessFiles::HeadlessFiles(TChatWindow& chat, TransferList& transfers,
                             std::function<void(const QByteArray&)> print,
                             std::function<void(const QString&)> printError)
    : chat(chat), transfers(transfers), print(std::move(print)), printError(std::move(printError)) {}

bool HeadlessFiles::handle(const QString& command, const QString& rest) {
    if (command == u"/send")
        send(rest);
    else if (command == u"/files")
        list();
    else if (command == u"/accept" || command == u"/reject" || command == u"/cancel")
        act(command, rest);
    else
        return false;
    return true;
}

void HeadlessFiles::send(const QString& rest) {
    bool ok = false;
    // Only the first space separates: `2 /tmp/my file.txt` gives index 2 and the path `/tmp/my
    // file.txt`.
    const int index = rest.section(u' ', 0, 0).toInt(&ok);
    if (!ok || offerFile(chat, transfers, index, rest.section(u' ', 1)) < 0)
        printError(
            QStringLiteral("nothing offered: /send N PATH takes another roster item and a readable file"));
}

void HeadlessFiles::list() {
    if (transfers.transfers().empty())
        print("no files");
    for (const auto& [number, transfer] : transfers.transfers())
        print(transferLine(transfer));
}

void HeadlessFiles::act(const QString& command, const QString& rest) {
    bool ok = false;
    const int number = rest.section(u' ', 0, 0).toInt(&ok);
    QString folder = rest.section(u' ', 1);
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // An unreadable number stops at ok, so the 0 that toInt returns never reaches a transfer. A
    // relative folder is resolved against the current directory, and cancel is the last case
    // because handle passes just these three commands.
    const bool done = ok && (command == u"/accept"   ? transfers.accept(number, QDir(folder).absolutePath())
                             : command == u"/reject" ? transfers.reject(number)
                                                     : transfers.cancel(number));
    if (!done)
        printError(
            QStringLiteral("%1: no transfer %2 that can take it").arg(command, rest.section(u' ', 0, 0)));
}
