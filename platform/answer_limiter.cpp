/*
 * Counts answers in fixed windows, one per searcher and one for the repeats of all; allow() finds
 * room, renews both windows, checks both limits and only then counts.
 */
#include "answer_limiter.h"

void AnswerLimiter::renew(Window& window, qint64 nowMs) {
    // A window started at 5000 still counts at 5999 and starts anew at 6000.
    if (nowMs - window.start >= WindowMs)
        window = {nowMs, 0};
}

void AnswerLimiter::forgetExpired(qint64 nowMs) {
    perSearcher.removeIf([nowMs](const auto& entry) { return nowMs - entry.value().start >= WindowMs; });
}

bool AnswerLimiter::allow(quint32 address, quint16 port, qint64 nowMs) {
    const quint64 searcher = quint64(address) << 16 | port;
    // A full table refuses only newcomers, and only when dropping expired entries frees no place.
    if (!perSearcher.contains(searcher) && perSearcher.size() >= MaxSearchers) {
        forgetExpired(nowMs);
        if (perSearcher.size() >= MaxSearchers)
            return false;
    }
    auto mine = perSearcher.find(searcher);
    if (mine == perSearcher.end())
        mine = perSearcher.insert(searcher, Window{nowMs, 0});
    renew(*mine, nowMs);
    renew(repeats, nowMs);
    if (mine->answers >= PerSearcher)
        return false;
    // Neither count grows for an answer that the other one refuses.
    const bool repeat = mine->answers > 0;
    if (repeat && repeats.answers >= RepeatsInAll)
        return false;
    ++mine->answers;
    repeats.answers += repeat ? 1 : 0;
    return true;
}
