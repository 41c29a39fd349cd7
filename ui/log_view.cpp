#include "log_view.h"

#include "platform/cp932.h"

#include <QScrollBar>

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A log that only grows needs no undo, which would keep a copy of every line.
    document()->setUndoRedoEnabled(false);
}

void LogView::appendLine(const QByteArray& line) {
    QScrollBar* bar = verticalScrollBar();
    const bool followingTheEnd = bar->value() == bar->maximum();
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    // The first line takes the empty block of an empty log, so that an empty first line counts.
    if (!lines_.isEmpty())
        end.insertBlock();
    end.insertText(cp932::toUnicode(line));
    lines_.append(line);
    if (followingTheEnd)
        bar->setValue(bar->maximum());
}

void LogView::clearLines() {
    clear();
    lines_.clear();
}
