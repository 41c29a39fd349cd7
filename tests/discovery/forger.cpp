// A peer that lies about who it is, run by lan_test.sh inside one of its network namespaces: it
// writes whole IPv4 datagrams through a raw socket, with a sender address and port of its
// choosing, as anybody on a local network can.
//   discovery_forger queries SENDER HOST PORT PER_SECOND SECONDS
//       queries to HOST:PORT from SENDER (an address, or "random": any of 198.51.100.0/24, off
//       the test's network) and a random port each, PER_SECOND for SECONDS; prints "forging"
//       when it starts
//   discovery_forger sender SENDER HOST PORT
//       one query to HOST:PORT whose sender is SENDER and a port of its own: prints "answers N",
//       the datagrams that reached that port within a second and a half
//   discovery_forger answers PORT HOST NAME RANDOM
//       waits (up to 10 s) for a query on PORT, then answers it in the name of HOST, with NAME,
//       and from RANDOM random addresses besides; prints "listening", then "forged N"
#include "platform/chat_port.h"
#include "platform/discovery.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// How long answers are counted, and how long a query is awaited.
constexpr int AnswerWaitMs = 1500;
constexpr int QueryWaitMs = 10000;

quint32 addressOf(const char* text) {
    // Off the namespaces' network: an answer to a forged sender on it would wait seconds in the
    // system's queue for an address resolution that never comes (see docs/reliability.md).
    if (std::strcmp(text, "random") == 0) // 198.51.100.1 to .254
        return 0xC6336400u + 1 + QRandomGenerator::global()->bounded(254);
    in_addr address{};
    if (::inet_pton(AF_INET, text, &address) != 1) {
        std::fprintf(stderr, "not an address: %s\n", text);
        std::exit(2);
    }
    return ntohl(address.s_addr);
}

quint16 randomPort() {
    return quint16(1024 + QRandomGenerator::global()->bounded(64000));
}

// One UDP datagram with the given sender; the system fills in the IP header's checksum and
// identification, and a UDP checksum of zero means none.
void sendForged(int raw, quint32 from, quint16 fromPort, quint32 to, quint16 toPort,
                const QByteArray& payload) {
    QByteArray packet(int(sizeof(iphdr) + sizeof(udphdr)), '\0');
    auto* ip = reinterpret_cast<iphdr*>(packet.data());
    ip->version = 4;
    ip->ihl = 5;
    ip->ttl = 64;
    ip->protocol = IPPROTO_UDP;
    ip->saddr = htonl(from);
    ip->daddr = htonl(to);
    ip->tot_len = htons(quint16(packet.size() + payload.size()));
    auto* udp = reinterpret_cast<udphdr*>(packet.data() + sizeof(iphdr));
    udp->source = htons(fromPort);
    udp->dest = htons(toPort);
    udp->len = htons(quint16(sizeof(udphdr) + payload.size()));
    packet += payload;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(to);
    ::sendto(raw, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<sockaddr*>(&target),
             sizeof target);
}

int rawSocket() {
    const int raw = ::socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
    if (raw < 0) {
        std::perror("raw socket");
        std::exit(1);
    }
    const int on = 1;
    ::setsockopt(raw, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    return raw;
}

// A UDP socket on port (0: one of the system's choosing), and the port it got.
int udpSocket(quint16& port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("udp socket");
        std::exit(1);
    }
    port = ntohs(address.sin_port);
    return fd;
}

bool readable(int fd, int timeoutMs) {
    pollfd wait{fd, POLLIN, 0};
    return ::poll(&wait, 1, timeoutMs) > 0;
}

int forgeQueries(const char* sender, quint32 host, quint16 port, int perSecond, int seconds) {
    const int raw = rawSocket();
    std::puts("forging");
    std::fflush(stdout);
    const auto pause = std::chrono::microseconds(1'000'000 / std::max(perSecond, 1));
    for (int i = 0; i < perSecond * seconds; ++i) {
        sendForged(raw, addressOf(sender), randomPort(), host, port,
                   discovery::encodeQuery(QRandomGenerator::global()->generate()));
        std::this_thread::sleep_for(pause);
    }
    return 0;
}

int forgeSender(const char* sender, quint32 host, quint16 port) {
    quint16 own = 0;
    const int fd = udpSocket(own);
    sendForged(rawSocket(), addressOf(sender), own, host, port, discovery::encodeQuery(1));
    int answers = 0;
    for (char byte; readable(fd, AnswerWaitMs);)
        answers += ::recv(fd, &byte, 1, 0) >= 0 ? 1 : 0;
    std::printf("answers %d\n", answers);
    return 0;
}

int forgeAnswers(quint16 port, quint32 host, const char* name, int random) {
    const int fd = udpSocket(port);
    const int raw = rawSocket();
    std::puts("listening");
    std::fflush(stdout);
    char datagram[discovery::QuerySize + 1];
    sockaddr_in querier{};
    socklen_t length = sizeof querier;
    std::optional<quint32> token;
    while (!token && readable(fd, QueryWaitMs)) {
        const ssize_t n =
            ::recvfrom(fd, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&querier), &length);
        token = discovery::parseQuery(QByteArrayView(datagram, std::max<ssize_t>(n, 0)));
    }
    if (!token) {
        std::puts("no query");
        return 1;
    }
    const quint32 to = ntohl(querier.sin_addr.s_addr);
    const quint16 toPort = ntohs(querier.sin_port);
    sendForged(raw, host, port, to, toPort, discovery::encodeAnswer(*token, {ChatPort, 1, host, name}));
    for (int i = 0; i < random; ++i)
        sendForged(raw, addressOf("random"), port, to, toPort,
                   discovery::encodeAnswer(*token, {ChatPort, 1, host, name}));
    std::printf("forged %d\n", random + 1);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const QByteArray mode = argc > 1 ? argv[1] : "";
    if (mode == "queries" && argc == 7)
        return forgeQueries(argv[2], addressOf(argv[3]), quint16(std::atoi(argv[4])), std::atoi(argv[5]),
                            std::atoi(argv[6]));
    if (mode == "sender" && argc == 5)
        return forgeSender(argv[2], addressOf(argv[3]), quint16(std::atoi(argv[4])));
    if (mode == "answers" && argc == 6)
        return forgeAnswers(quint16(std::atoi(argv[2])), addressOf(argv[3]), argv[4], std::atoi(argv[5]));
    std::fputs("usage: discovery_forger queries SENDER HOST PORT PER_SECOND SECONDS\n"
               "       discovery_forger sender SENDER HOST PORT\n"
               "       discovery_forger answers PORT HOST NAME RANDOM\n",
               stderr);
    return 2;
}
