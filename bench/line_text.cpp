/*
 * Writes and reads the text of a chat line, which carries its send time and sender so that a
 * receiver can work out the latency.
 */
#include "protocol.h"

#include <charconv>

namespace {

// A typical short chat line.
constexpr std::size_t TextBytes = 48;

} // namespace

std::string lineText(int sender, std::int64_t sentNs) {
    std::string text = std::to_string(sentNs) + ' ' + std::to_string(sender) + ' ';
    if (text.size() < TextBytes)
        text.append(TextBytes - text.size(), 'x');
    return text;
}

bool parseLineText(std::string_view text, Received& delivery) {
    const char* end = text.data() + text.size();
    const auto [afterTime, timeError] = std::from_chars(text.data(), end, delivery.sentNs);
    if (timeError != std::errc() || afterTime == end || *afterTime != ' ')
        return false;
    const auto [afterSender, senderError] = std::from_chars(afterTime + 1, end, delivery.sender);
    // "1200 3 xxx" gives time 1200 and sender 3; "1200 3" is refused, since its sender number may
    // be cut short.
    return senderError == std::errc() && afterSender != end;
}
