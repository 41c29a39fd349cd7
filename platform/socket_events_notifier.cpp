// The event source on one QSocketNotifier per descriptor and direction (any POSIX system, and
// Windows).
#include "socket_events.h"

#include "socket_system.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <unordered_map>
#include <vector>

namespace socket_events {
namespace {

// The notifiers of every watched descriptor. A notifier is made the first time its direction is
// watched and then only switched on and off; it goes with forget(). Each activation looks its
// descriptor up again and checks that it is still that entry's notifier, so that an activation
// of a descriptor closed meanwhile, or closed and its number reused, reaches nobody.
class Hub {
public:
    static Hub& instance() {
        static Hub hub;
        return hub;
    }

    int watch(int descriptor, Handler& handler, bool read, bool write) {
        if (descriptor < 0)
            return socket_system::NotASocket;
        Entry& e = entries_[descriptor];
        if (e.handler != &handler) {
            drop(e);
            e.handler = &handler;
        }
        if (const int code = set(e.read, descriptor, QSocketNotifier::Read, read))
            return code;
        return set(e.write, descriptor, QSocketNotifier::Write, write);
    }

    void forget(int descriptor) {
        const auto found = entries_.find(descriptor);
        if (found == entries_.end())
            return;
        drop(found->second);
        entries_.erase(found);
    }

    // One poll over the watched descriptors: this source pays per descriptor for what epoll
    // answers at once.
    bool anyReady() const {
        std::vector<pollfd> watched;
        watched.reserve(entries_.size());
        for (const auto& [descriptor, e] : entries_) {
            const short events = short((on(e.read) ? POLLIN : 0) | (on(e.write) ? POLLOUT : 0));
            if (events)
                watched.push_back(pollfd{decltype(pollfd::fd)(descriptor), events, 0});
        }
        return !watched.empty() && socket_system::anyReadyNow(watched.data(), watched.size());
    }

private:
    struct Entry {
        Handler* handler = nullptr;
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    static bool on(const QSocketNotifier* n) { return n && n->isEnabled(); }

    // 0, or why the notifier could not be made: then nothing changed.
    int set(QSocketNotifier*& notifier, int descriptor, QSocketNotifier::Type type, bool enabled) {
        if ((!notifier && !enabled) || (notifier && notifier->isEnabled() == enabled))
            return 0;
        if (const int injected = detail::takeInjectedFailure())
            return injected;
        if (!notifier) {
            auto* made = new QSocketNotifier(descriptor, type, QCoreApplication::instance());
            if (!made->isValid()) {
                delete made;
                return socket_system::NotASocket;
            }
            notifier = made;
            QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                             [this, descriptor, n = notifier] { deliver(descriptor, n); });
        }
        notifier->setEnabled(enabled);
        return 0;
    }

    void deliver(int descriptor, const QSocketNotifier* notifier) {
        detail::beforeEvent();
        const auto found = entries_.find(descriptor);
        if (found == entries_.end())
            return;
        const Entry& e = found->second;
        if (e.read == notifier)
            e.handler->socketReadable();
        else if (e.write == notifier)
            e.handler->socketWritable();
    }

    // Disabled at once and deleted later: the notifier may be the one whose activation runs.
    static void drop(Entry& e) {
        for (QSocketNotifier* n : {e.read, e.write})
            if (n) {
                n->setEnabled(false);
                n->deleteLater();
            }
        e = Entry{};
    }

    std::unordered_map<int, Entry> entries_;
};

} // namespace

int watch(int descriptor, Handler& handler, bool read, bool write) {
    return Hub::instance().watch(descriptor, handler, read, write);
}

void forget(int descriptor) { Hub::instance().forget(descriptor); }

bool anyReady() { return Hub::instance().anyReady(); }

} // namespace socket_events
