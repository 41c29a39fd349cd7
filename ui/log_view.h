// Memo1, the log view: read-only, wrapped at its width, with a vertical scroll bar only. It keeps
// the lines as the chat wrote them, in code page 932, so that the log file gets them unchanged.
// New lines are shown together a moment later, in one insertion: a busy chat logs thousands of
// lines a second, and the layout of one insertion of many lines costs a fraction of one per line
// or per pass of the event loop. Each line is shown as one line (a peer's line feed is shown
// escaped) and a very long one shown cut.
// A view at its end stays there through new lines, resizes, relayouts and splitter moves; a view
// the user scrolled back keeps its place.
// It keeps a bounded log: past MaxLines lines or MaxBytes bytes the oldest lines go, and the first
// line of the view (and of the saved log) says how many have gone.
// Typing never changes the log: printable keys and the input method's text, while the log has the
// focus, go to the input line, and the focus goes there with them, as in chat programs. A
// composition runs in the input line while the log keeps the focus, and the focus moves once it
// has been committed (a move in the middle would commit it half done).
#pragma once

#include <QByteArrayList>
#include <QPlainTextEdit>
#include <QTimer>

class InputLine;
class QKeyEvent;

class LogView : public QPlainTextEdit {
public:
    // Qt's layout of a long line without break opportunities grows faster than its length (half a
    // second for one of 65,000 characters): a peer's lines would freeze the window. Lines are shown
    // up to this many characters (a few milliseconds), then a mark says how many more there are.
    static constexpr qsizetype ShownCharacters = 4000;
    // New lines wait at most this long to be shown: soon enough to look immediate, and a flood of
    // lines is laid out a few times a second rather than thousands of times.
    static constexpr int ShowIntervalMs = 50;
    // Lines and bytes of them kept: a peer's flood of lines must not take the window's memory
    // (each line of the view costs a layout), while a day of a busy chat stays whole.
    static constexpr qsizetype MaxLines = 10000;
    static constexpr qsizetype MaxBytes = 16 << 20;

    explicit LogView(QWidget* parent);
    // A logged line as the view shows it.
    static QString shownLine(const QByteArray& line);

    void appendLine(const QByteArray& line);
    void clearLines();
    // The kept lines as the chat wrote them, after the line that says how many went before them.
    QByteArrayList lines() const;
    // The line that says how many lines have gone; empty while none has.
    QString droppedLine() const;
    // Shows the lines that wait for the timer now.
    void showPending();
    // The lines logged since the log was last cleared, the ones that went included: a line's
    // number stays the same while older lines go.
    qsizetype loggedLines() const { return dropped_ + lines_.size(); }
    // The part of the screen that shows the lines from the one logged as number from (counted as
    // loggedLines() counts; the oldest kept when it went) to the last: empty when none of them is
    // in sight.
    QRect linesOnScreen(qsizetype from);
    // Where typing in the log goes; set once, by the window.
    void setTypingTarget(InputLine& target);
    using QPlainTextEdit::inputMethodQuery;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    bool takeTabKey(const QKeyEvent& key);
    bool atEnd() const;
    void keepFollowing();
    void noteScrolling();
    void dropOldest();
    void removeDroppedBlocks();
    void showDroppedLine();

    QByteArrayList lines_;
    qsizetype shown_ = 0; // lines_ before this one are shown; the rest wait for showTimer_
    qsizetype bytes_ = 0; // the bytes of lines_
    qsizetype dropped_ = 0;
    qsizetype blocksToDrop_ = 0;    // lines that went while shown: their blocks go on the next showing
    bool droppedLineShown_ = false; // the document's first block says how many lines went
    QTimer showTimer_;
    // Whether the view follows the newest line: the user's last scroll left it at the end. Only
    // a scroll decides it; a new layout moves the end and the view with it.
    bool following_ = true;
    bool relayingOut_ = false;
    InputLine* typingTarget_ = nullptr;
};
