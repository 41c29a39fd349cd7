// SIGINT, SIGTERM and SIGHUP, delivered through the event loop: the handler only writes to a
// socket pair, and the notifier on its other end runs the program's own ending there. Windows has
// console control events instead (signal_watcher_windows.cpp).
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

class SignalWatcher : public QObject {
public:
    explicit SignalWatcher(std::function<void()> onSignal);
    ~SignalWatcher() override;

private:
    std::function<void()> onSignal;
    QSocketNotifier* notifier = nullptr;
};
