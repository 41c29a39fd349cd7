// The two protocols the load driver speaks: the chat's own and IRC, for the comparison.
// A protocol builds what a client sends and cuts what it receives into the few events the
// measurements need; everything else that arrives is skipped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct Received {
    enum Kind { Joined, RosterNotice, Delivery, Ping, Departure, Beep } kind;
    std::int64_t sentNs = 0;  // Delivery: the send time carried in the text
    int sender = -1;          // Delivery: the sending client's index carried in the text
    std::string_view text = {}; // Ping: the token to answer; Departure: the message
};

class ReceiveSink {
public:
    virtual void received(const Received& event) = 0;

protected:
    ~ReceiveSink() = default;
};

class Protocol {
public:
    virtual ~Protocol() = default;

    virtual const char* name() const = 0;
    // What client `index` sends as soon as its connection is up, to become a member.
    virtual std::string greeting(int index) const = 0;
    // One chat line of client `sender`, with the send time and the sender in its text.
    virtual std::string chatLine(int sender, std::int64_t sentNs) const = 0;
    // The answer to a Ping event.
    virtual std::string pong(std::string_view token) const = 0;
    // Takes every complete message off the front of `buffer`, reporting each event to `sink`.
    virtual void scan(std::string& buffer, ReceiveSink& sink) const = 0;
    // Whether a chat line comes back to its own sender.
    virtual bool echoesToSender() const = 0;
    // Roster notices all members receive together while n clients join, each after the last.
    virtual std::uint64_t rosterNotices(std::uint64_t n) const = 0;
};

// Names of nameBytes bytes at least (0: as short as they come).
std::unique_ptr<Protocol> makeChatProtocol(int nameBytes = 0);
std::unique_ptr<Protocol> makeIrcProtocol();

// The text of every chat line: the send time in nanoseconds, the sender, padding to a fixed size.
std::string lineText(int sender, std::int64_t sentNs);
// Reads back what lineText wrote; false when the text is not one of ours.
bool parseLineText(std::string_view text, Received& delivery);
