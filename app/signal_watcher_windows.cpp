// Windows has no SIGINT or SIGTERM for a console program: Ctrl+C, Ctrl+Break, the console
// window's close button, log-off and shut-down are console control events, which the system
// delivers on a thread of its own. The handler posts the program's ending to the event loop;
// for the last three the system ends the process as soon as the handler returns, so the handler
// does not return: the program's own end (the host's "サーバーを閉じました" written out, the
// participant's leave sent, its sockets closed) ends the process, and this thread with it.
#include "signal_watcher.h"

#include <QMutex>

#include <windows.h>

namespace {

// How long a closing console waits for the program's end; the system itself gives up after 5 s.
constexpr DWORD EndingWaitMs = 4000;

QMutex watcherMutex;
QObject* watcherContext = nullptr; // the event loop's side; null once the watcher has gone
std::function<void()> watcherEnding;

BOOL WINAPI onConsoleEvent(DWORD event) {
    {
        const QMutexLocker lock(&watcherMutex);
        if (!watcherContext)
            return FALSE; // the system's own handling: the process ends
        QMetaObject::invokeMethod(
            watcherContext, [] { watcherEnding(); }, Qt::QueuedConnection);
    }
    // Returning once the ending has run would still lose what the program does after it: the
    // console's last lines, written by their own thread at the program's end.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        ::Sleep(EndingWaitMs);
    return TRUE;
}

} // namespace

SignalWatcher::SignalWatcher(std::function<void()> onSignal) : onSignal(std::move(onSignal)) {
    const QMutexLocker lock(&watcherMutex);
    watcherContext = this;
    watcherEnding = [this] { this->onSignal(); };
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

SignalWatcher::~SignalWatcher() {
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    const QMutexLocker lock(&watcherMutex);
    watcherContext = nullptr;
    watcherEnding = nullptr;
}
