// The host's answer to every newcomer, kept ready: "a" + the name of every roster entry in its
// order, and "w" + the index after each one that is away, one message each (the "y" that ends
// the answer is sent after it). It follows the roster's changes: an entry that joins is added at
// the end, and an entry that leaves or changes its name or away mark makes the messages from it
// on be written again. Every newcomer is sent the same prepared bytes, instead of a walk over
// the whole roster for each.
#pragma once

#include "platform/outgoing.h"
#include "roster/Tslist.h"

#include <vector>

class ReadyJoinSequence {
public:
    // The messages for the roster as it is now. Moves the roster's cursor.
    const outgoing::Prepared& current(TUserList& users);

private:
    outgoing::Prepared messages_;
    std::vector<qsizetype> starts_; // where each entry's messages begin
};
