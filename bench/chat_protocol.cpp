// The chat's wire format: each message is a command letter, an argument and a NUL. A participant
// sends "j" + its name on connecting; the host answers "a" + name for every roster entry ("w" +
// index after an away one), then "y", and tells the others "j" + the newcomer's name. A chat line
// is "[" + name + "] : " + text, and the host sends it back to every connection, the sender's too.
#include "protocol.h"

namespace {

constexpr std::string_view LineHead = "] : ";

class ChatProtocol final : public Protocol {
public:
    explicit ChatProtocol(int nameBytes) : nameBytes_(std::size_t(nameBytes)) {}

    const char* name() const override { return "chat"; }

    std::string greeting(int index) const override { return message(std::string("j").append(nameOf(index))); }

    std::string chatLine(int sender, std::int64_t sentNs) const override {
        std::string line("[");
        line.append(nameOf(sender)).append(LineHead).append(lineText(sender, sentNs));
        return message(std::move(line));
    }

    std::string pong(std::string_view) const override { return {}; }

    void scan(std::string& buffer, ReceiveSink& sink) const override {
        std::size_t at = 0;
        for (std::size_t nul; (nul = buffer.find('\0', at)) != std::string::npos; at = nul + 1)
            take(std::string_view(buffer).substr(at, nul - at), sink);
        buffer.erase(0, at);
    }

    bool echoesToSender() const override { return true; }

    // The host's "j" goes to everybody already there, not to the newcomer.
    std::uint64_t rosterNotices(std::uint64_t n) const override { return n * (n - 1) / 2; }

private:
    std::string nameOf(int index) const {
        std::string name = std::string("b").append(std::to_string(index));
        if (name.size() < nameBytes_)
            name.append(nameBytes_ - name.size(), 'x');
        return name;
    }

    static std::string message(std::string text) {
        text.push_back('\0');
        return text;
    }

    static void take(std::string_view m, ReceiveSink& sink) {
        if (m.empty())
            return;
        switch (m[0]) {
        case 'y':
            if (m.size() == 1)
                sink.received({Received::Joined});
            return;
        case 'j':
            sink.received({Received::RosterNotice});
            return;
        case 'd':
            sink.received({Received::Departure, 0, -1, m});
            return;
        case 'b':
            sink.received({Received::Beep});
            return;
        case '[': {
            const std::size_t head = m.find(LineHead);
            Received delivery{Received::Delivery};
            if (head != std::string_view::npos && parseLineText(m.substr(head + LineHead.size()), delivery))
                sink.received(delivery);
            return;
        }
        default:
            return;
        }
    }
    std::size_t nameBytes_;
};

} // namespace

std::unique_ptr<Protocol> makeChatProtocol(int nameBytes) {
    return std::make_unique<ChatProtocol>(nameBytes);
}
