// What the desktop is told of an arrival while the program is in the background: a notice with a
// title and a body, in the Unicode form of what the log shows. Each notice has a key, one for
// every sender and kind (one for all chat lines), and a notice replaces the open one of its key,
// so that a storm of beeps or messages is one notification per sender. Chat lines that follow
// each other closely are gathered into one notice. Whether each kind is told at all is the user's
// setting, read at every arrival.
#pragma once

#include "chat/chat_view.h"

#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <optional>

struct Notice {
    Arrival::Kind kind; // a click on a private message's notice brings back its window, else the chat
    QString title;
    QString body; // lines joined with line feeds
    QString key;  // the notice replaces the open one of the same key
};

class Notices {
public:
    // Chat lines less than this apart are one gathering.
    static constexpr std::chrono::milliseconds GatherTime{2000};
    // Lines of a private message shown; the rest is left to the window.
    static constexpr int MessageLines = 3;
    // Characters of one line shown; a desktop notification is no place for a long text.
    static constexpr int LineLength = 200;
    static constexpr QChar Cut = QChar(0x2026); // "…"

    // The notice of an arrival, or none when the settings keep that kind quiet.
    std::optional<Notice> take(const Arrival& arrival);
    // The user is back: the next chat line starts a new gathering.
    void reset();

private:
    Notice chatLine(const QByteArray& line);

    QElapsedTimer lastChatLine; // invalid until a chat line is noticed
    int gathered = 0;           // chat lines in the present gathering
};
