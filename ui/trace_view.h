// A view that reports every change of the view it wraps as one line, in the order of events:
// caption, title, button, roster add/set/delete/clear, clipboard, sound, menu, popup, autopopup;
// and every notice the desktop is given, which the wrapped view hands to traceNotice.
#pragma once

#include "chat/chat_view.h"
#include "notices.h"

#include <functional>

class TraceView : public ChatView {
public:
    TraceView(ChatView& inner, std::function<void(const QByteArray& utf8Line)> sink)
        : inner(inner), sink(std::move(sink)) {}

    void logAppend(const QByteArray& line) override { inner.logAppend(line); }
    void logClear() override { inner.logClear(); }
    void rosterAdd(const QByteArray& text) override;
    void rosterSet(int index, const QByteArray& text) override;
    void rosterDelete(int index) override;
    void rosterClear() override;
    int rosterCount() const override { return inner.rosterCount(); }
    int rosterSelection() const override { return inner.rosterSelection(); }
    QByteArray inputText() const override { return inner.inputText(); }
    void setInputText(const QByteArray& text) override { inner.setInputText(text); }
    void focusInput() override { inner.focusInput(); }
    void pasteIntoInput() override { inner.pasteIntoInput(); }
    void copyInputSelection() override { inner.copyInputSelection(); }
    void setButtonCaption(const QByteArray& text) override;
    void setCaption(const QByteArray& text) override;
    QByteArray caption() const override { return inner.caption(); }
    void setApplicationTitle(const QByteArray& text) override;
    void setMenuEnabled(MenuCommand command, bool enabled) override;
    void setPopupItemVisible(PopupItem item, bool visible) override;
    void setAutoPopup(bool on) override;
    void showMsgWindow() override { inner.showMsgWindow(); }
    void setClipboard(const QByteArray& text) override;
    void playSound(const QByteArray& fileName) override;
    void noticeArrival(const Arrival& arrival) override { inner.noticeArrival(arrival); }

    // "notify TITLE | BODY", the body's line feeds shown as \x0a so that it stays one line.
    void traceNotice(const Notice& notice);

private:
    void trace(const QByteArray& what);
    void trace(const QByteArray& what, const QByteArray& sjisText);

    ChatView& inner;
    std::function<void(const QByteArray&)> sink;
};
