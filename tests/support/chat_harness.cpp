/*
 * Drives one chat window without a screen: the harness types into the headless view, calls the
 * chat's own click handlers and watches the outcome through the view's caption and its log
 * callback. Log lines are kept as code page 932 bytes in one list, which waitForLog and takeLog go
 * through with separate positions, so waiting for a line does not take it. Steps that wait return
 * false or null when the expected sign stays out.
 */
#include "chat_harness.h"

#include "platform/app_error.h"
#include "platform/cp932.h"
#include "raw_peer.h"
#include "wait_for.h"

QByteArray sjis(const QString& text) { return cp932::fromUnicode(text); }

QByteArrayList sjisList(const QStringList& texts) {
    QByteArrayList list;
    for (const QString& text : texts)
        list.append(sjis(text));
    return list;
}

RecordingView::RecordingView(HeadlessView& view)
    : TraceView(view, [this](const QByteArray& line) { lines.append(line); }) {}

void RecordingView::showMsgWindow() {
    lines.append("msgwindow shown");
    TraceView::showMsgWindow();
}

ChatHarness::ChatHarness(const QString& name) {
    // Set before FormCreate, so that lines logged while the form is created are kept.
    view.onLog = [this](const QByteArray& line) { lines.append(line); };
    chat.setNameOverride(sjis(name));
    chat.FormCreate();
}

quint16 ChatHarness::host() {
    // With port 0 the system picks a free one, whose number is read from boundPort() after the
    // start.
    chat.setPort(0);
    try {
        chat.mmStartOnServerClick();
    } catch (const AppError& error) {
        warnNotStarted(error.text());
        throw;
    }
    if (chat.isHosting())
        return chat.chatServer().boundPort();
    warnNotStarted({});
    return 0;
}

// The test fails on the start; its output then says why.
void ChatHarness::warnNotStarted(const QString& report) const {
    qWarning("the host did not start%s%s; its log:", report.isEmpty() ? "" : ": ", qPrintable(report));
    for (const QByteArray& line : lines)
        qWarning("  %s", qPrintable(cp932::toUnicode(line)));
}

bool ChatHarness::join(quint16 port, const QByteArray& address) {
    connect(port, address);
    // The caption of the finished join names the host.
    const bool named =
        waitUntil([&] { return view.caption().contains(sjis(QStringLiteral("でチャット中"))); });
    return chat.isJoined() && named;
}

void ChatHarness::connect(quint16 port, const QByteArray& address) {
    chat.setPort(port);
    view.setInputText(address);
    chat.Button1Click();
}

std::unique_ptr<RawPeer> ChatHarness::connectTo(FakeHost& host, const QByteArray& address) {
    connect(host.port(), address);
    std::unique_ptr<RawPeer> wire = host.accept();
    if (!wire || !wire->waitFor("j" + chat.myName()))
        return nullptr;
    return wire;
}

bool ChatHarness::caughtUp(RawPeer& host) {
    // A new number per call, sync1 then sync2, so an earlier call's version cannot end this wait.
    const QByteArray token = "sync" + QByteArray::number(++syncs);
    host.send("v" + token);
    return waitUntil([&] { return chat.serverVersion() == token; });
}

void ChatHarness::say(const QString& text) {
    view.setInputText(sjis(text));
    chat.Button1Click();
}

void ChatHarness::select(int index) {
    view.select(index);
    chat.ListBox1Click();
}

bool ChatHarness::waitForLog(const QString& text, int timeoutMs) { return waitForEntry(lines, seen, sjis(text), timeoutMs); }

QStringList ChatHarness::takeLog() {
    QStringList fresh;
    // With five lines and taken at 3, this returns the last two and leaves taken at 5.
    for (; taken < lines.size(); ++taken)
        fresh.append(cp932::toUnicode(lines.at(taken)));
    return fresh;
}

QByteArrayList ChatHarness::traced(const QByteArray& kind) const {
    QByteArrayList matching;
    // Because of the space, "sound" matches "sound" and "sound x" but not "sounds".
    for (const QByteArray& line : recorder.lines)
        if (line == kind || line.startsWith(kind + ' '))
            matching.append(line);
    return matching;
}
