// The anchor of the join storm: a relay of the chat's messages that sends the host's bytes the
// cheapest way it can, and nothing else of the host. A newcomer gets "v1" on connecting and, on its
// "j", the whole roster ("a" + every name, the relay's own "bench" first) and "y" in one send, at
// once; every other notice ("j" to the members, a chat line to everybody, "d" + index when one
// leaves) goes into one log that every member reads from its own offset, written at most every
// GatherMs, with a look for input after every write. No limits, no budget, no away marks: it
// measures what the sends of a storm cost, and runs on 127.0.0.1 only, until it is ended.
//
//   minimal_relay --port P
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace {

// The notices for the members leave at most this often: one send per member per gathering.
constexpr int GatherMs = 100;
// The host's listen queue.
constexpr int Backlog = 5;

struct Member {
    int fd = -1;
    bool joined = false;
    std::string name;
    std::string inbox;
    std::string unsent;     // of its own answer, when the socket took less
    std::size_t cursor = 0; // in the log: what it has been sent of it
};

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

class Relay {
public:
    explicit Relay(int port) : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(std::uint16_t(port));
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, Backlog) != 0) {
            std::perror("minimal_relay: listen");
            std::exit(1);
        }
        watch(listener_, nullptr);
        roster_ = message("abench");
    }

    void run() {
        for (;;) {
            const bool behind = anyBehind(); // or holds the rest of an answer
            const std::int64_t wait =
                behind ? std::max<std::int64_t>(0, lastGather_ + GatherMs - nowMs()) : -1;
            handleInput(int(wait));
            if (behind && nowMs() >= lastGather_ + GatherMs)
                gather();
        }
    }

private:
    static std::string message(std::string_view letter, std::string_view text = {}) {
        std::string m;
        m.reserve(letter.size() + text.size() + 1);
        m.append(letter).append(text).push_back('\0');
        return m;
    }

    bool anyBehind() const {
        for (const Member* m : members_)
            if (m->cursor < log_.size() || !m->unsent.empty())
                return true;
        return false;
    }

    void watch(int fd, Member* m) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.ptr = m;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    }

    // Sends what the socket takes; the rest stays in `unsent` (the member's answer) or is taken
    // again from the log later.
    static std::size_t sendSome(int fd, const char* data, std::size_t size) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        return n > 0 ? std::size_t(n) : 0;
    }

    // The roster and "y" in one gathering send; only what the socket did not take is kept.
    static void answer(Member& m, std::string_view first, std::string_view second = {}) {
        if (!m.unsent.empty()) {
            m.unsent.append(first).append(second);
            return;
        }
        iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                          {const_cast<char*>(second.data()), second.size()}};
        msghdr header{};
        header.msg_iov = parts;
        header.msg_iovlen = 2;
        const ssize_t n = ::sendmsg(m.fd, &header, MSG_NOSIGNAL | MSG_DONTWAIT);
        const std::size_t sent = n > 0 ? std::size_t(n) : 0;
        if (sent < first.size())
            m.unsent.assign(first.substr(sent)).append(second);
        else if (sent < first.size() + second.size())
            m.unsent.assign(second.substr(sent - first.size()));
    }

    // The rest of an answer goes before anything from the log; true when nothing is left of it.
    static bool sendUnsent(Member& m) {
        if (m.unsent.empty())
            return true;
        m.unsent.erase(0, sendSome(m.fd, m.unsent.data(), m.unsent.size()));
        if (!m.unsent.empty())
            return false;
        std::string().swap(m.unsent);
        return true;
    }

    void handleInput(int timeoutMs) {
        epoll_event events[64];
        const int n = ::epoll_wait(epoll_, events, 64, timeoutMs);
        for (int i = 0; i < n; ++i) {
            auto* m = static_cast<Member*>(events[i].data.ptr);
            if (!m)
                acceptAll();
            else
                readFrom(*m);
        }
    }

    void acceptAll() {
        for (int fd; (fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
            auto* m = new Member;
            m->fd = fd;
            m->cursor = log_.size();
            members_.push_back(m);
            watch(fd, m);
            answer(*m, message("v1"));
        }
    }

    void readFrom(Member& m) {
        char buffer[65536];
        const ssize_t n = ::recv(m.fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return leave(m);
        if (n < 0)
            return;
        m.inbox.append(buffer, std::size_t(n));
        std::size_t at = 0;
        for (std::size_t nul; (nul = m.inbox.find('\0', at)) != std::string::npos; at = nul + 1)
            take(m, m.inbox.substr(at, nul - at));
        m.inbox.erase(0, at);
    }

    void take(Member& m, const std::string& text) {
        if (text.empty())
            return;
        if (text[0] == 'j' && !m.joined) {
            m.joined = true;
            m.name = text.substr(1);
            joined_.push_back(&m);
            roster_ += message("a", m.name);
            answer(m, roster_, std::string_view("y", 2));
            log_ += message(text);
            m.cursor = log_.size(); // its own "j" is not for it
        } else if (text[0] == '[') {
            log_ += message(text);
        }
    }

    void leave(Member& m) {
        ::close(m.fd);
        std::erase(members_, &m);
        if (m.joined) {
            const auto at = std::find(joined_.begin(), joined_.end(), &m);
            log_ += message("d", std::to_string(at - joined_.begin() + 1)); // the relay is entry 0
            joined_.erase(at);
            roster_ = message("abench");
            for (const Member* other : joined_)
                roster_ += message("a", other->name);
        }
        delete &m;
    }

    // Every member gets what the log holds for it in one send, with a look for input after each.
    void gather() {
        lastGather_ = nowMs();
        for (std::size_t i = 0; i < members_.size(); ++i) {
            Member& m = *members_[i];
            if (!sendUnsent(m) || m.cursor >= log_.size())
                continue;
            m.cursor += sendSome(m.fd, log_.data() + m.cursor, log_.size() - m.cursor);
            handleInput(0);
        }
        trimLog();
    }

    void trimLog() {
        std::size_t least = log_.size();
        for (const Member* m : members_)
            least = std::min(least, m->cursor);
        log_.erase(0, least);
        for (Member* m : members_)
            m->cursor -= least;
    }

    int epoll_;
    int listener_;
    std::vector<Member*> members_; // in the order they connected
    std::vector<Member*> joined_;  // in the order they joined: the roster's order
    std::string roster_;           // the answer to every newcomer, kept ready
    std::string log_;              // the notices not yet sent to every member
    std::int64_t lastGather_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "--port") != 0) {
        std::fputs("usage: minimal_relay --port P\n", stderr);
        return 2;
    }
    Relay(std::atoi(argv[2])).run();
}
