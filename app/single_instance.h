// One desktop program per user and display: a second launch raises the running copy's window and
// ends, unless its command line asks for a role (--host, --connect), which makes a second copy on
// purpose. The running copy listens on a local socket named after the user and the display (on
// Windows a named pipe, named after the user and the session).
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

class SingleInstance : public QObject {
public:
    SingleInstance();

    // Asks the running copy, if there is one, to raise its window; true when it answered.
    bool raiseRunningCopy();

    // Becomes the running copy: a later launch calls raise. Where another copy already listens
    // (two started at once), this one runs alone.
    void listen(std::function<void()> raise);

private:
    void onConnection();

    QString name; // empty where there is no display to share (the offscreen platform)
    std::function<void()> raise;
    QLocalServer* server = nullptr;
};
