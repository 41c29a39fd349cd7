#include "log_view.h"

#include "platform/cp932.h"

#include <QKeyEvent>
#include <QScrollBar>

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus); // in the tab order, though read-only
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A log that only grows needs no undo, which would keep a copy of every line.
    document()->setUndoRedoEnabled(false);
}

void LogView::appendLine(const QByteArray& line) {
    lines_.append(line);
    if (pending_.isEmpty())
        QMetaObject::invokeMethod(this, &LogView::showPending, Qt::QueuedConnection);
    pending_.append(cp932::toUnicode(line));
}

void LogView::clearLines() {
    clear();
    lines_.clear();
    pending_.clear();
    shownAny_ = false;
}

void LogView::showPending() {
    if (pending_.isEmpty())
        return;
    QScrollBar* bar = verticalScrollBar();
    const bool followingTheEnd = bar->value() == bar->maximum();
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    // The first line takes the empty block of an empty log, so that an empty first line counts;
    // every other line is a block of its own.
    end.insertText((shownAny_ ? QStringLiteral("\n") : QString()) + pending_.join(u'\n'));
    shownAny_ = true;
    pending_.clear();
    if (followingTheEnd)
        bar->setValue(bar->maximum());
}

bool LogView::event(QEvent* event) {
    // The view keeps Tab for itself (and does nothing with it): once in the log, Tab no longer
    // moves the focus.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}
