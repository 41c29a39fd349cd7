/*
 * Holds the roster in three views of the same nodes: the links, a vector by index and a map from
 * connection to its entries. Adding, removing and setting a socket change the views that each
 * touches together, so that a lookup never meets a deleted node. A caller first places the cursor
 * with Add or Select and then reads or sets; without a cursor the setters do nothing. Changes to
 * names, away values and membership lower a mark, which takeChangedFrom hands out and resets.
 */
#include "Tslist.h"

#include "platform/cp932.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Returns the length of the text kept.
std::int32_t copyField(char* field, int width, const QByteArray& text) {
    const QByteArray cut = cp932::truncated(text, width - 1);
    std::memcpy(field, cut.constData(), cut.size());
    field[cut.size()] = '\0';
    return std::int32_t(cut.size());
}

} // namespace

std::int32_t TUserList::Add() {
    auto* node = new TUserNode;
    node->prev = last;
    if (last)
        last->next = node;
    else
        first = node;
    last = node;
    current = node;
    node->index = count;
    // Counted up before use, so the first id is 1 and 0 stays free for none; Clear leaves lastId
    // alone.
    node->id = ++lastId;
    byIndex.push_back(node);
    // If the mark stood at 3 for three entries, it stays 3, now the new entry's index.
    changed(count);
    return count++;
}

// An index out of range leaves the cursor on the earlier entry: check for -1 from indexOf before
// selecting with it.
const TUserList& TUserList::Select(std::int32_t index) const {
    if (index >= 0 && index < count)
        current = byIndex[std::size_t(index)];
    return *this;
}

// The entries after it move down by one: one pass over them, as the departure's notices are one
// message to every connection anyway.
void TUserList::Remove() {
    if (!current)
        return;
    TUserNode* node = current;
    (node->prev ? node->prev->next : first) = node->next;
    (node->next ? node->next->prev : last) = node->prev;
    // Must come before the delete, or byConnection would keep a dangling pointer.
    unlinkSocket(node);
    changed(node->index);
    byIndex.erase(byIndex.begin() + node->index);
    // With A B C D, removing B moves C from 2 to 1 and D from 3 to 2.
    for (std::size_t i = std::size_t(node->index); i < byIndex.size(); ++i)
        byIndex[i]->index = std::int32_t(i);
    --count;
    delete node;
    current = nullptr;
}

void TUserList::Clear() {
    while (count > 0) {
        // From the last: nothing moves down.
        current = last;
        Remove();
    }
}

QByteArray TUserList::Name() const {
    return nameView().toByteArray();
}

QByteArrayView TUserList::nameView() const {
    return current ? QByteArrayView(current->name, current->nameLength) : QByteArrayView("0");
}

void TUserList::SetName(const QByteArray& text) {
    if (!current)
        return;
    current->nameLength = copyField(current->name, TUserNode::NameField, text);
    changed(current->index);
}

QByteArray TUserList::Address() const { return current ? QByteArray(current->address) : QByteArray("0"); }

void TUserList::SetAddress(const QByteArray& text) {
    if (current)
        copyField(current->address, TUserNode::AddressField, text);
}

void TUserList::SetSocket(Connection* connection) {
    if (!current || current->socket == connection)
        return;
    // Before the assignment, since unlinkSocket finds the list through the node's old socket.
    unlinkSocket(current);
    current->socket = connection;
    if (!connection)
        return;
    std::vector<TUserNode*>& entries = byConnection[connection];
    // Keeps index order, as indexOf takes the front: entry 3 goes between 1 and 5.
    const auto later = std::find_if(entries.begin(), entries.end(),
                                    [this](const TUserNode* n) { return n->index > current->index; });
    entries.insert(later, current);
}

void TUserList::unlinkSocket(TUserNode* node) {
    const auto found = byConnection.find(node->socket);
    if (found == byConnection.end())
        return;
    std::erase(found->second, node);
    // No empty list may stay: indexOf reads front() unchecked.
    if (found->second.empty())
        byConnection.erase(found);
}

std::int32_t TUserList::indexOf(const Connection* connection) const {
    const auto found = byConnection.find(connection);
    return found == byConnection.end() ? -1 : found->second.front()->index;
}

int TUserList::entriesOf(const Connection* connection) const {
    const auto found = byConnection.find(connection);
    return found == byConnection.end() ? 0 : int(found->second.size());
}

void TUserList::SetAway(std::int32_t value) {
    if (!current)
        return;
    current->away = value;
    changed(current->index);
}

std::int32_t TUserList::takeChangedFrom() {
    return std::exchange(changedFrom, count);
}

// A scan: it runs on a click of the user's, never for a peer's message.
std::int32_t TUserList::indexOfId(EntryId id) const {
    const auto found =
        std::find_if(byIndex.begin(), byIndex.end(), [id](const TUserNode* node) { return node->id == id; });
    return found == byIndex.end() ? -1 : (*found)->index;
}
