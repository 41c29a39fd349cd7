#include "answer_limiter.h"

bool AnswerLimiter::hasRoom(Window& window, int limit, qint64 nowMs) {
    if (nowMs - window.start >= WindowMs)
        window = {nowMs, 0};
    return window.answers < limit;
}

void AnswerLimiter::forgetExpired(qint64 nowMs) {
    perAddress.removeIf([nowMs](const auto& entry) { return nowMs - entry.value().start >= WindowMs; });
}

bool AnswerLimiter::allow(quint32 address, qint64 nowMs) {
    if (!perAddress.contains(address) && perAddress.size() >= MaxAddresses) {
        forgetExpired(nowMs);
        if (perAddress.size() >= MaxAddresses)
            return false;
    }
    auto mine = perAddress.find(address);
    if (mine == perAddress.end())
        mine = perAddress.insert(address, Window{nowMs, 0});
    // Neither count grows for an answer that the other one refuses.
    if (!hasRoom(*mine, PerAddress, nowMs) || !hasRoom(inAll, InAll, nowMs))
        return false;
    ++mine->answers;
    ++inAll.answers;
    return true;
}
