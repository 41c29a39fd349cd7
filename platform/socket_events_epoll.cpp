// The event source on an epoll set (Linux).
#include "socket_events.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <sys/epoll.h>
#include <vector>

namespace socket_events {
namespace {

// Events taken from the epoll set per notice of its descriptor.
constexpr int EventsPerNotice = 128;

// The epoll set of every watched socket, and the one notifier through which the event loop
// watches the set. An event carries the descriptor and the serial of its registration, so that
// an event fetched before a descriptor was closed and its number reused reaches nobody.
class Hub {
public:
    static Hub& instance() {
        static Hub hub;
        return hub;
    }

    int watch(int descriptor, Handler& handler, bool read, bool write) {
        if (descriptor < 0)
            return EBADF;
        if (epoll_ < 0)
            return createError_;
        if (std::size_t(descriptor) >= entries_.size())
            entries_.resize(std::size_t(descriptor) + 1);
        Entry& e = entries_[std::size_t(descriptor)];
        const std::uint32_t events = (read ? EPOLLIN : 0u) | (write ? EPOLLOUT : 0u);
        if (e.handler != &handler)
            e = Entry{&handler, 0, 0};
        if (events == e.events)
            return 0;
        int operation = EPOLL_CTL_MOD;
        std::uint32_t serial = e.serial;
        if (e.events == 0) {
            operation = EPOLL_CTL_ADD;
            serial = serial_ + 1;
        } else if (events == 0) {
            operation = EPOLL_CTL_DEL;
        }
        epoll_event event{};
        event.events = events;
        event.data.u64 = std::uint64_t(serial) << 32 | std::uint32_t(descriptor);
        if (const int injected = detail::takeInjectedFailure())
            return injected;
        if (::epoll_ctl(epoll_, operation, descriptor, &event) != 0)
            return errno;
        if (operation == EPOLL_CTL_ADD)
            e.serial = ++serial_;
        e.events = events;
        startNotifier();
        return 0;
    }

    void forget(int descriptor) {
        if (descriptor < 0 || std::size_t(descriptor) >= entries_.size())
            return;
        Entry& e = entries_[std::size_t(descriptor)];
        // A removal that fails changes nothing: the descriptor is closed next, which removes it.
        if (e.events != 0)
            (void)::epoll_ctl(epoll_, EPOLL_CTL_DEL, descriptor, nullptr);
        e = Entry{};
    }

    bool anyReady() const {
        epoll_event event;
        return epoll_ >= 0 && ::epoll_wait(epoll_, &event, 1, 0) > 0;
    }

private:
    struct Entry {
        Handler* handler = nullptr;
        std::uint32_t serial = 0;
        std::uint32_t events = 0;
    };

    // A set that cannot be made leaves every registration to fail with the reason.
    Hub() : epoll_(::epoll_create1(EPOLL_CLOEXEC)), createError_(epoll_ < 0 ? errno : 0) {}

    void startNotifier() {
        if (notifier_)
            return;
        notifier_ = new QSocketNotifier(epoll_, QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { dispatch(); });
    }

    // Read before write, as the event loop's own socket notifiers do; the hook and the handlers
    // may close or open sockets meanwhile, so each event looks its descriptor up again after them.
    void dispatch() {
        epoll_event events[EventsPerNotice];
        const int n = ::epoll_wait(epoll_, events, EventsPerNotice, 0);
        for (int i = 0; i < n; ++i) {
            const auto descriptor = std::size_t(std::uint32_t(events[i].data.u64));
            const auto serial = std::uint32_t(events[i].data.u64 >> 32);
            const std::uint32_t ready = events[i].events;
            const auto current = [&] {
                return descriptor < entries_.size() && entries_[descriptor].serial == serial ? entries_[descriptor]
                                                                                            : Entry{};
            };
            if (ready & (EPOLLIN | EPOLLHUP | EPOLLERR))
                detail::beforeEvent();
            if (Entry e = current(); e.handler && (e.events & EPOLLIN) && (ready & (EPOLLIN | EPOLLHUP | EPOLLERR)))
                e.handler->socketReadable();
            if (ready & (EPOLLOUT | EPOLLERR))
                detail::beforeEvent();
            if (Entry e = current(); e.handler && (e.events & EPOLLOUT) && (ready & (EPOLLOUT | EPOLLERR)))
                e.handler->socketWritable();
        }
    }

    int epoll_;
    int createError_;
    QPointer<QSocketNotifier> notifier_;
    std::vector<Entry> entries_;
    std::uint32_t serial_ = 0;
};

} // namespace

int watch(int descriptor, Handler& handler, bool read, bool write) {
    return Hub::instance().watch(descriptor, handler, read, write);
}

void forget(int descriptor) { Hub::instance().forget(descriptor); }

bool anyReady() { return Hub::instance().anyReady(); }

} // namespace socket_events
