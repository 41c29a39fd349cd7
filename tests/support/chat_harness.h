// One copy of the chat, headless, with its log kept for the test: a host on a port the system
// chooses, or a participant of such a host.
#pragma once

#include "wait_for.h"

#include "chat/main.h"
#include "ui/headless_view.h"
#include "ui/trace_view.h"

#include <QByteArrayList>
#include <QString>
#include <memory>

class FakeHost;
class RawPeer;

// Between the chat and its headless view: every view change as a trace line, kept for the test,
// so that what the view only passes on (a sound, the private message window) can be seen too.
class RecordingView : public TraceView {
public:
    explicit RecordingView(HeadlessView& view);
    void showMsgWindow() override; // recorded as "msgwindow shown"

    QByteArrayList lines;
};

class ChatHarness {
public:
    explicit ChatHarness(const QString& name);

    // Starts hosting on a free port of the system's choosing and returns it (0 when it failed;
    // the test's output then shows the host's log and the error report, if any).
    quint16 host();
    // Types the address and presses the action button; waits until the join sequence is done.
    bool join(quint16 port, const QByteArray& address = "127.0.0.1");
    // Types the address and presses the action button; returns at once.
    void connect(quint16 port, const QByteArray& address = "127.0.0.1");
    // Connects to a fake host at address and returns the host's end once the participant's "j"
    // has arrived (null when it did not).
    std::unique_ptr<RawPeer> connectTo(FakeHost& host, const QByteArray& address = "127.0.0.1");
    // Sends a version message, which changes nothing to be seen, and waits until it has been
    // handled: everything the host sent before it has been handled too.
    bool caughtUp(RawPeer& host);
    // Types a chat line and presses the action button.
    void say(const QString& text);
    // The user picks roster item index (-1: none), as a click in the roster view does.
    void select(int index);

    // Waits until the log holds a line equal to text (after those already seen); false on time-out.
    bool waitForLog(const QString& text, int timeoutMs = FactWaitMs);
    // The log lines after the last call, as Unicode text.
    QStringList takeLog();
    const QByteArrayList& log() const { return lines; }
    // Every trace line (UTF-8) of one kind so far: "sound", "clipboard", "msgwindow", ...
    QByteArrayList traced(const QByteArray& kind) const;

    HeadlessView view;
    RecordingView recorder{view};
    TChatWindow chat{recorder};

private:
    void warnNotStarted(const QString& report) const;

    QByteArrayList lines;
    qsizetype seen = 0;
    qsizetype taken = 0;
    int syncs = 0;
};

// Text for comparing with what the chat shows: Unicode to code page 932.
QByteArray sjis(const QString& text);
// The same for every text of a list, in order.
QByteArrayList sjisList(const QStringList& texts);
