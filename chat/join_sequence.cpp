/*
 * Keeps the prepared messages up to the first changed entry and writes only the rest again.
 */
#include "join_sequence.h"

const outgoing::Prepared& ReadyJoinSequence::current(TUserList& users) {
    const auto from = std::size_t(users.takeChangedFrom());
    // With five entries written and entry 3 changed, three offsets stay and the loop writes 3 and
    // 4 again.
    if (from < starts_.size()) {
        messages_.truncate(starts_[from]);
        starts_.resize(from);
    }
    QByteArray entry;
    entry.reserve(TUserNode::NameField + 1);
    for (auto i = std::int32_t(starts_.size()); i < users.Count(); ++i) {
        starts_.push_back(messages_.size());
        entry.truncate(0);
        messages_.appendMessage(entry.append('a').append(users.Select(i).nameView()));
        if (users.Away())
            messages_.appendMessage("w" + QByteArray::number(i));
    }
    return messages_;
}
