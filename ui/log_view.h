// Memo1, the log view: read-only, wrapped at its width, with a vertical scroll bar only. It keeps
// the lines as the chat wrote them, in code page 932, so that the log file gets them unchanged.
// The lines of one event-loop pass are shown together on the next pass: a busy host logs thousands
// of chat lines a second, and one insertion per pass costs a third of one per line. Each line is
// shown as one line (a peer's line feed is shown escaped) and a very long one shown cut.
// A view at its end stays there through new lines, resizes, relayouts and splitter moves; a view
// the user scrolled back keeps its place.
#pragma once

#include <QByteArrayList>
#include <QPlainTextEdit>

class QKeyEvent;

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
    void resizeEvent(QResizeEvent* event) override;

private:
    void showPending();
    bool takeTabKey(const QKeyEvent& key);
    bool atEnd() const;
    void keepFollowing();
    void noteScrolling();

    QByteArrayList lines_;
    QStringList pending_; // kept, not shown yet
    bool shownAny_ = false;
    // Whether the view follows the newest line: the user's last scroll left it at the end. Only
    // a scroll decides it; a new layout moves the end and the view with it.
    bool following_ = true;
    bool relayingOut_ = false;
};
