#include "log_view.h"

#include "platform/cp932.h"
#include "visible_text.h"

#include <QKeyEvent>
#include <QScrollBar>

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
}

void LogView::appendLine(const QByteArray& line) {
    lines_.append(line);
    if (pending_.isEmpty())
        QMetaObject::invokeMethod(this, &LogView::showPending, Qt::QueuedConnection);
    pending_.append(shownLine(line));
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
