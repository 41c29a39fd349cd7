// Memo1, the log view: read-only, wrapped at its width, with a vertical scroll bar only. It keeps
// the lines as the chat wrote them, in code page 932, so that the log file gets them unchanged.
// The lines of one event-loop pass are shown together on the next pass: a busy host logs thousands
// of chat lines a second, and one insertion per pass costs a third of one per line. Each line is
// shown as one line (a peer's line feed is shown escaped) and a very long one shown cut.
#pragma once

#include <QByteArrayList>
#include <QPlainTextEdit>

class LogView : public QPlainTextEdit {
public:
    // Qt's layout of a long line without break opportunities grows faster than its length (half a
    // second for one of 65,000 characters): a peer's lines would freeze the window. Lines are shown
    // up to this many characters (a few milliseconds), then a mark says how many more there are.
    static constexpr qsizetype ShownCharacters = 4000;

    explicit LogView(QWidget* parent);
    // A logged line as the view shows it.
    static QString shownLine(const QByteArray& line);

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
