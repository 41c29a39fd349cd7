// IRC as the comparison speaks it: lines ending in CR LF. A client registers with NICK and USER
// and joins #bench; the end of the channel's NAMES list (numeric 366) means it is in. A chat line
// is PRIVMSG #bench; the server relays it to every other member, never back to its sender.
#include "protocol.h"

namespace {

constexpr std::string_view Channel = "#bench";

std::string nickOf(int index) { return std::string("b").append(std::to_string(index)); }

// The command of a line, after the optional ":prefix ".
std::string_view commandOf(std::string_view line, std::string_view& rest) {
    if (!line.empty() && line[0] == ':') {
        const std::size_t space = line.find(' ');
        line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    }
    const std::size_t space = line.find(' ');
    rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    return line.substr(0, space);
}

class IrcProtocol final : public Protocol {
public:
    const char* name() const override { return "irc"; }

    std::string greeting(int index) const override {
        const std::string nick = nickOf(index);
        return "NICK " + nick + "\r\nUSER " + nick + " 0 * :bench\r\nJOIN " + std::string(Channel) + "\r\n";
    }

    std::string chatLine(int sender, std::int64_t sentNs) const override {
        return "PRIVMSG " + std::string(Channel) + " :" + lineText(sender, sentNs) + "\r\n";
    }

    std::string pong(std::string_view token) const override { return "PONG " + std::string(token) + "\r\n"; }

    void scan(std::string& buffer, ReceiveSink& sink) const override {
        std::size_t at = 0;
        for (std::size_t lf; (lf = buffer.find('\n', at)) != std::string::npos; at = lf + 1) {
            std::string_view line = std::string_view(buffer).substr(at, lf - at);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            take(line, sink);
        }
        buffer.erase(0, at);
    }

    bool echoesToSender() const override { return false; }

    // A JOIN goes to every member, the one who joins included.
    std::uint64_t rosterNotices(std::uint64_t n) const override { return n * (n + 1) / 2; }

private:
    static void take(std::string_view line, ReceiveSink& sink) {
        std::string_view rest;
        const std::string_view command = commandOf(line, rest);
        if (command == "PRIVMSG") {
            const std::size_t colon = rest.find(" :");
            Received delivery{Received::Delivery};
            if (colon != std::string_view::npos && parseLineText(rest.substr(colon + 2), delivery))
                sink.received(delivery);
        } else if (command == "JOIN") {
            sink.received({Received::RosterNotice});
        } else if (command == "366") {
            sink.received({Received::Joined});
        } else if (command == "PING") {
            sink.received({Received::Ping, 0, -1, rest});
        } else if (command == "PART" || command == "QUIT" || command == "ERROR" || command == "KILL") {
            sink.received({Received::Departure, 0, -1, line});
        }
    }
};

} // namespace

std::unique_ptr<Protocol> makeIrcProtocol() { return std::make_unique<IrcProtocol>(); }
