/*
 * Passes each change to the wrapped view first and then hands the sink one line that describes it,
 * so the line follows whatever the inner call itself caused to be traced. The two trace overloads
 * build every line: one sends its text as it is, the other appends a converted text.
 */
#include "trace_view.h"

#include "platform/console_text.h"
#include "platform/visible_text.h"

void TraceView::trace(const QByteArray& what) { sink(what); }

// what goes out unchanged and only sjisText is converted. The space is added even when the text is
// empty.
void TraceView::trace(const QByteArray& what, const QByteArray& sjisText) { sink(what + ' ' + consoleText(sjisText)); }

void TraceView::rosterAdd(const QByteArray& text) {
    inner.rosterAdd(text);
    trace("roster add", text);
}

void TraceView::rosterSet(int index, const QByteArray& text) {
    inner.rosterSet(index, text);
    // The index belongs to the event's name, before the text: "roster set 3 " and then the text.
    trace("roster set " + QByteArray::number(index), text);
}

void TraceView::rosterDelete(int index) {
    inner.rosterDelete(index);
    trace("roster delete " + QByteArray::number(index));
}

void TraceView::rosterClear() {
    inner.rosterClear();
    trace("roster clear");
}

void TraceView::setButtonCaption(const QByteArray& text) {
    inner.setButtonCaption(text);
    trace("button", text);
}

void TraceView::setCaption(const QByteArray& text) {
    inner.setCaption(text);
    trace("caption", text);
}

void TraceView::setApplicationTitle(const QByteArray& text) {
    inner.setApplicationTitle(text);
    trace("title", text);
}

void TraceView::setMenuEnabled(MenuCommand command, bool enabled) {
    inner.setMenuEnabled(command, enabled);
    trace(QByteArray("menu ") + menuCommandName(command) + (enabled ? " on" : " off"));
}

void TraceView::setPopupItemVisible(PopupItem item, bool visible) {
    inner.setPopupItemVisible(item, visible);
    trace(QByteArray("popup ") + popupItemName(item) + (visible ? " shown" : " hidden"));
}

void TraceView::setAutoPopup(bool on) {
    inner.setAutoPopup(on);
    trace(on ? "autopopup on" : "autopopup off");
}

void TraceView::setClipboard(const QByteArray& text) {
    inner.setClipboard(text);
    trace("clipboard", text);
}

void TraceView::playSound(const QByteArray& fileName) {
    inner.playSound(fileName);
    trace("sound", fileName);
}

void TraceView::traceNotice(const Notice& notice) {
    // visibleText runs on the Unicode text before it is encoded, and the result goes to the
    // overload that converts nothing, since it is UTF-8 already.
    trace("notify " + visibleText(notice.title).toUtf8() + " | " + visibleText(notice.body).toUtf8());
}
