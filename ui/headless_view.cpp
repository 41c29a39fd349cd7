/*
 * Stands in for the chat window: the chat logic drives the ChatView overrides, while type, select
 * and setActive play the user's part. The selection is kept at -1 or at an existing roster index,
 * and callbacks that are not set are skipped.
 */
#include "headless_view.h"

#include "chat/input_limits.h"
#include "platform/cp932.h"

void HeadlessView::logAppend(const QByteArray& line) {
    if (onLog)
        onLog(line);
}

void HeadlessView::rosterSet(int index, const QByteArray& text) {
    if (index >= 0 && index < roster_.size())
        roster_[index] = text;
}

// With item 3 selected, deleting item 1 moves the selection to 2, and deleting item 3 itself
// leaves -1.
void HeadlessView::rosterDelete(int index) {
    if (index < 0 || index >= roster_.size())
        return;
    roster_.removeAt(index);
    // The selection stays with its item, as a list box's does.
    if (selection_ == index)
        selection_ = -1;
    else if (selection_ > index)
        --selection_;
}

void HeadlessView::rosterClear() {
    roster_.clear();
    selection_ = -1;
}

void HeadlessView::setClipboard(const QByteArray& text) {
    clipboard_ = text;
    if (onClipboard)
        onClipboard(text);
}

void HeadlessView::type(const QString& text) { input_ = cp932::fromUnicode(text.left(input_limits::ChatLine)); }

// There is no cursor, so the clipboard goes after the present text; passing through type cuts the
// joined text to the line's limit.
void HeadlessView::pasteIntoInput() { type(cp932::toUnicode(input_ + clipboard_)); }

void HeadlessView::setMenuEnabled(MenuCommand command, bool enabled) {
    if (enabled)
        disabledMenus_.remove(command);
    else
        disabledMenus_.insert(command);
}

void HeadlessView::setPopupItemVisible(PopupItem item, bool visible) {
    if (visible)
        hiddenItems_.remove(item);
    else
        hiddenItems_.insert(item);
}

bool HeadlessView::select(int index) {
    if (index < -1 || index >= roster_.size())
        return false;
    selection_ = index;
    return true;
}

// Arrivals while the user is active never reach notices_, so they count for no later notice.
void HeadlessView::noticeArrival(const Arrival& arrival) {
    if (active_ || !onNotice)
        return;
    if (const std::optional<Notice> notice = notices_.take(arrival))
        onNotice(*notice);
}

void HeadlessView::setActive(bool active) {
    active_ = active;
    if (active)
        notices_.reset();
}
