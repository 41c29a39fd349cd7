// One copy of the chat, headless, with its log kept for the test: a host on a port the system
// chooses, or a participant of such a host.
#pragma once

#include "chat/main.h"
#include "ui/headless_view.h"

#include <QByteArrayList>
#include <QString>

class ChatHarness {
public:
    explicit ChatHarness(const QString& name);

    // Starts hosting on a free port of the system's choosing and returns it (0 when it failed).
    quint16 host();
    // Types the address and presses the action button; waits until the join sequence is done.
    bool join(quint16 port, const QByteArray& address = "127.0.0.1");
    // Types a chat line and presses the action button.
    void say(const QString& text);

    // Waits until the log holds a line equal to text (after those already seen); false on time-out.
    bool waitForLog(const QString& text, int timeoutMs = 5000);
    // The log lines after the last call, as Unicode text.
    QStringList takeLog();
    const QByteArrayList& log() const { return lines; }

    HeadlessView view;
    TChatWindow chat{view};

private:
    QByteArrayList lines;
    qsizetype seen = 0;
    qsizetype taken = 0;
};

// Text for comparing with what the chat shows: Unicode to code page 932.
QByteArray sjis(const QString& text);
