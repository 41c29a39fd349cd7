#include "log_view.h"

#include "input_line.h"
#include "platform/cp932.h"
#include "platform/visible_text.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>

namespace {

// A key that writes text, and no shortcut: Ctrl+C, Ctrl+A and the moving keys stay with the log.
bool writesText(const QKeyEvent& key) {
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = key.text();
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
}

} // namespace

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus); // in the tab order, though read-only
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A line without a place to break (a long word, a long run of one character) still fits.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A log that only grows needs no undo, which would keep a copy of every line.
    document()->setUndoRedoEnabled(false);
    // The input method stays on while the log has the focus, so that a composition begun here is
    // one in the input method's own mode; what it writes goes to the input line.
    setAttribute(Qt::WA_InputMethodEnabled, true);
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &LogView::noteScrolling);
    connect(bar, &QScrollBar::rangeChanged, this, &LogView::keepFollowing);
    showTimer_.setSingleShot(true);
    showTimer_.setInterval(ShowIntervalMs);
    connect(&showTimer_, &QTimer::timeout, this, &LogView::showPending);
}

void LogView::appendLine(const QByteArray& line) {
    lines_.append(line);
    bytes_ += line.size();
    dropOldest();
    if (!showTimer_.isActive())
        showTimer_.start();
}

// The front of the list goes without moving the rest.
void LogView::dropOldest() {
    qsizetype n = 0;
    for (qsizetype bytes = bytes_; lines_.size() - n > MaxLines || bytes > MaxBytes; ++n)
        bytes -= lines_.at(n).size();
    if (n == 0)
        return;
    for (qsizetype i = 0; i < n; ++i)
        bytes_ -= lines_.at(i).size();
    const qsizetype shownGone = std::min(n, shown_);
    blocksToDrop_ += shownGone;
    shown_ -= shownGone;
    lines_.remove(0, n);
    dropped_ += n;
}

QString LogView::droppedLine() const {
    if (dropped_ == 0)
        return {};
    return QStringLiteral("…（古い %L1 行はログから消しました。ログは新しい %L2 行まで残ります）")
        .arg(dropped_)
        .arg(MaxLines);
}

QByteArrayList LogView::lines() const {
    if (dropped_ == 0)
        return lines_;
    return QByteArrayList{cp932::fromUnicode(droppedLine())} + lines_;
}

QString LogView::shownLine(const QByteArray& line) {
    const QString text = cp932::toUnicode(line);
    if (text.size() <= ShownCharacters)
        return visibleText(text);
    const qsizetype shown = ShownCharacters - (text.at(ShownCharacters - 1).isHighSurrogate() ? 1 : 0);
    const qsizetype hidden = text.size() - shown;
    return visibleText(QStringView(text).first(shown)) +
           QStringLiteral(" …（以下 %L1 文字は保存したログにあります）").arg(hidden);
}

void LogView::clearLines() {
    clear();
    lines_.clear();
    shown_ = bytes_ = dropped_ = blocksToDrop_ = 0;
    droppedLineShown_ = false;
    showTimer_.stop();
}

void LogView::showPending() {
    showTimer_.stop();
    removeDroppedBlocks();
    showDroppedLine();
    if (shown_ == lines_.size())
        return;
    // The first line takes the empty block of an empty log, so that an empty first line counts;
    // every other line is a block of its own.
    QString text;
    for (qsizetype i = shown_; i < lines_.size(); ++i) {
        if (i > 0 || droppedLineShown_)
            text += u'\n';
        text += shownLine(lines_.at(i));
    }
    shown_ = lines_.size();
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    keepFollowing();
}

// The blocks of the lines that went, after the line that says so.
void LogView::removeDroppedBlocks() {
    if (blocksToDrop_ == 0)
        return;
    QTextCursor from(document());
    if (droppedLineShown_)
        from.movePosition(QTextCursor::NextBlock);
    QTextCursor to = from;
    if (!to.movePosition(QTextCursor::NextBlock, QTextCursor::MoveAnchor, int(blocksToDrop_))) {
        // Every shown line goes: the line break before them too.
        to.movePosition(QTextCursor::End);
        if (droppedLineShown_)
            from.movePosition(QTextCursor::PreviousCharacter);
    }
    from.setPosition(to.position(), QTextCursor::KeepAnchor);
    from.removeSelectedText();
    blocksToDrop_ = 0;
}

void LogView::showDroppedLine() {
    if (dropped_ == 0)
        return;
    QTextCursor first(document());
    if (droppedLineShown_) {
        first.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        first.insertText(droppedLine());
        return;
    }
    const bool empty = document()->isEmpty();
    first.insertText(empty ? droppedLine() : droppedLine() + u'\n');
    droppedLineShown_ = true;
}

QRect LogView::linesOnScreen(qsizetype from) {
    showPending();
    // The line that says how many went is the first block.
    const qsizetype block = std::max<qsizetype>(from - dropped_, 0) + (droppedLineShown_ ? 1 : 0);
    const QTextBlock first = document()->findBlockByNumber(int(block));
    if (!first.isValid())
        return {};
    const QRectF top = blockBoundingGeometry(first).translated(contentOffset());
    const QRectF last = blockBoundingGeometry(document()->lastBlock()).translated(contentOffset());
    const QRect shown = QRectF(top.topLeft(), last.bottomRight()).toAlignedRect() & viewport()->rect();
    return shown.isEmpty() ? QRect() : QRect(viewport()->mapToGlobal(shown.topLeft()), shown.size());
}

bool LogView::atEnd() const {
    return verticalScrollBar()->value() == verticalScrollBar()->maximum();
}

// A new layout (new lines, another width, lines laid out late) moves the end; a following view
// goes with it.
void LogView::keepFollowing() {
    if (following_)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LogView::noteScrolling() {
    if (!relayingOut_)
        following_ = atEnd();
}

// While the view lays its lines out for the new size it keeps its top line, which moves the
// scroll bar though the user did not scroll. A view that ends up at the end follows from there.
void LogView::resizeEvent(QResizeEvent* event) {
    relayingOut_ = true;
    QPlainTextEdit::resizeEvent(event);
    relayingOut_ = false;
    following_ = following_ || atEnd();
    keepFollowing();
}

bool LogView::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress && takeTabKey(*static_cast<QKeyEvent*>(event)))
        return true;
    return QPlainTextEdit::event(event);
}

// The view keeps plain Tab for itself and does nothing with it: once in the log, Tab no longer
// moves the focus. Shift+Tab and Ctrl+Tab still move it on, as in every text box that keeps Tab.
bool LogView::takeTabKey(const QKeyEvent& key) {
    const bool backtab = key.key() == Qt::Key_Backtab;
    if (key.key() != Qt::Key_Tab && !backtab)
        return false;
    const bool backwards = backtab || key.modifiers().testFlag(Qt::ShiftModifier);
    if (backwards || key.modifiers().testFlag(Qt::ControlModifier))
        focusNextPrevChild(!backwards);
    return true;
}

void LogView::setTypingTarget(InputLine& target) {
    typingTarget_ = &target;
}

void LogView::keyPressEvent(QKeyEvent* event) {
    if (!typingTarget_ || !writesText(*event))
        return QPlainTextEdit::keyPressEvent(event);
    typingTarget_->focusForTyping();
    QCoreApplication::sendEvent(typingTarget_, event);
}

void LogView::inputMethodEvent(QInputMethodEvent* event) {
    if (!typingTarget_)
        return event->ignore();
    QCoreApplication::sendEvent(typingTarget_, event);
    // Once this event has been handled: a focus move commits what the input method still holds,
    // and inside its own delivery of a commit it would deliver that commit again, without end.
    if (event->preeditString().isEmpty() && !event->commitString().isEmpty())
        QMetaObject::invokeMethod(typingTarget_, &InputLine::focusForTyping, Qt::QueuedConnection);
}

// The input method asks the log where its composition is: it is in the input line.
QVariant LogView::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (!typingTarget_)
        return QPlainTextEdit::inputMethodQuery(query);
    const QVariant answer = typingTarget_->inputMethodQuery(query);
    switch (query) {
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle:
    case Qt::ImInputItemClipRectangle: {
        const QRect there = answer.toRect();
        return QRect(mapFromGlobal(typingTarget_->mapToGlobal(there.topLeft())), there.size());
    }
    default:
        return answer;
    }
}
