#include "fuzz_session.h"

#include "platform/app_error.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace fuzz_session {

void start() {
    static int argc = 1;
    static char name[] = "mirurin-fuzz";
    static char* argv[] = {name, nullptr};
    // A participant stores its host's address on every connect; on a disk every store waits
    // for the disk, in memory the target runs many times faster.
    static QTemporaryDir config(QFileInfo("/dev/shm").isWritable() ? "/dev/shm/mirurin-fuzz-XXXXXX"
                                                                   : QString());
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    static QCoreApplication app(argc, argv);
    app_error::setReporter([](const QString& text) {
        std::fprintf(stderr, "error report: %s\n", qUtf8Printable(text));
        fail("a peer's bytes raised the application's error report");
    });
}

void settle(const std::function<void()>& drainPeers) {
    // One idle pass is not proof of quiet: a pass that only ran posted events (the batched
    // writes, the release of closed connections) reports itself idle, and they may post more.
    constexpr int QuietPasses = 3;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int quiet = 0; quiet < QuietPasses;) {
        drainPeers();
        QCoreApplication::sendPostedEvents();
        const bool busy = dispatcher->processEvents(QEventLoop::AllEvents);
        quiet = busy ? 0 : quiet + 1;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void fail(const char* rule) {
    std::fprintf(stderr, "broken: %s\n", rule);
    std::abort();
}

} // namespace fuzz_session
