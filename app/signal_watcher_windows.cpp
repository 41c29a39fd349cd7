// Windows has no SIGINT or SIGTERM for a console program: Ctrl+C, Ctrl+Break, the console
// window's close button, log-off and shut-down are console control events, which the system
// delivers on a thread of its own. The handler posts the program's ending to the event loop;
// for the last three the system ends the process as soon as the handler returns, so the handler
// waits until that ending has run (the host's "サーバーを閉じました", the participant's leave).
#include "signal_watcher.h"

#include <QMutex>

#include <windows.h>

namespace {

// How long a closing console waits for the ending; the system itself gives up after 5 s.
constexpr DWORD EndingWaitMs = 4000;

QMutex watcherMutex;
QObject* watcherContext = nullptr; // the event loop's side; null once the watcher has gone
std::function<void()> watcherEnding;
HANDLE endingDone = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event) {
    {
        const QMutexLocker lock(&watcherMutex);
        if (!watcherContext)
            return FALSE; // the system's own handling: the process ends
        QMetaObject::invokeMethod(
            watcherContext,
            [] {
                watcherEnding();
                ::SetEvent(endingDone);
            },
            Qt::QueuedConnection);
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        ::WaitForSingleObject(endingDone, EndingWaitMs);
    return TRUE;
}

} // namespace

SignalWatcher::SignalWatcher(std::function<void()> onSignal) : onSignal(std::move(onSignal)) {
    const QMutexLocker lock(&watcherMutex);
    if (!endingDone)
        endingDone = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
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
