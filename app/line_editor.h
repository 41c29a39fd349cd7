// The line that a participant in a terminal types, edited with libedit: the cursor keys, the
// usual Emacs keys, and a history of what was sent this run (up and down). libedit reads one key
// at a time through its callback interface, in the event loop; the log's lines are written above
// the line being typed, which stays as it was (ConsoleWriter steps it aside, ScreenLine).
#pragma once

#include "console_output.h"

#include <QObject>
#include <functional>

class QSocketNotifier;

class LineEditor : public QObject, public ScreenLine {
public:
    // Whether standard input and standard output are both a terminal: only then is the line edited.
    static bool suitsTerminal();

    // onLine gets every line typed, in UTF-8; onEnd the end of input (Ctrl-D on an empty line),
    // after which nothing more is read. One LineEditor at a time: libedit's state is global.
    LineEditor(std::function<void(const QByteArray&)> onLine, std::function<void()> onEnd);
    ~LineEditor() override; // the terminal as it was

    void hide() override;
    void show() override;

private:
    static void lineTyped(char* line);
    void stop();

    std::function<void(const QByteArray&)> onLine;
    std::function<void()> onEnd;
    QSocketNotifier* notifier = nullptr;
    bool installed = false; // libedit owns the terminal and shows the prompt
    bool hidden = false;
};
