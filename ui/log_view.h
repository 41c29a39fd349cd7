// Memo1, the log view: read-only, wrapped at its width, with a vertical scroll bar only. It keeps
// the lines as the chat wrote them, in code page 932, so that the log file gets them unchanged.
// The lines of one event-loop pass are shown together on the next pass: a busy host logs thousands
// of chat lines a second, and one insertion per pass costs a third of one per line.
#pragma once

#include <QByteArrayList>
#include <QPlainTextEdit>

class LogView : public QPlainTextEdit {
public:
    explicit LogView(QWidget* parent);

    void appendLine(const QByteArray& line);
    void clearLines();
    const QByteArrayList& lines() const { return lines_; }

protected:
    bool event(QEvent* event) override;

private:
    void showPending();

    QByteArrayList lines_;
    QStringList pending_; // kept, not shown yet
    bool shownAny_ = false;
};
