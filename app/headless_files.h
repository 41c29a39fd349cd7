// The console's file commands: /send N PATH, /files, /accept K [FOLDER], /reject K, /cancel K.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class TChatWindow;
class TransferList;

class HeadlessFiles {
public:
    // The commands as /help shows them.
    static constexpr const char* Help[] = {
        "/send N PATH  offers the file PATH to roster item N",
        "/files        every file offered, in and out: number, direction, state, name, size, done",
        "/accept K [FOLDER]  receives offer K into FOLDER (the Downloads folder by default)",
        "/reject K     turns offer K down",
        "/cancel K     stops transfer K (a receiver's unfinished file is removed)",
    };

    HeadlessFiles(TChatWindow& chat, TransferList& transfers, std::function<void(const QByteArray&)> print,
                  std::function<void(const QString&)> printError);

    // Whether command is a file command; it has been carried out then.
    bool handle(const QString& command, const QString& rest);

private:
    void send(const QString& rest);
    void list();
    void act(const QString& command, const QString& rest);

    TChatWindow& chat;
    TransferList& transfers;
    std::function<void(const QByteArray&)> print;
    std::function<void(const QString&)> printError;
};
