#include "Tslist.h"

#include "platform/cp932.h"

#include <cstdlib>
#include <cstring>

namespace {

void copyField(char* field, int width, const QByteArray& text) {
    const QByteArray cut = cp932::truncated(text, width - 1);
    std::memcpy(field, cut.constData(), cut.size());
    field[cut.size()] = '\0';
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
    currentIndex = count;
    return count++;
}

TUserList& TUserList::Select(std::int32_t index) {
    if (index < 0 || index >= count)
        return *this;
    TUserNode* node = first;
    std::int32_t at = 0;
    if (count - 1 - index < index - at) {
        node = last;
        at = count - 1;
    }
    if (current && std::abs(index - currentIndex) < std::abs(index - at)) {
        node = current;
        at = currentIndex;
    }
    for (; at < index; ++at)
        node = node->next;
    for (; at > index; --at)
        node = node->prev;
    current = node;
    currentIndex = index;
    return *this;
}

void TUserList::Remove() {
    if (!current)
        return;
    TUserNode* node = current;
    (node->prev ? node->prev->next : first) = node->next;
    (node->next ? node->next->prev : last) = node->prev;
    --count;
    delete node;
    current = nullptr;
    currentIndex = -1;
}

void TUserList::Clear() {
    while (count > 0) {
        current = first;
        currentIndex = 0;
        Remove();
    }
}

QByteArray TUserList::Name() const { return NameView().toByteArray(); }

QByteArrayView TUserList::NameView() const {
    return current ? QByteArrayView(current->name, qstrnlen(current->name, TUserNode::NameField)) : QByteArrayView("0");
}

void TUserList::SetName(const QByteArray& text) {
    if (current)
        copyField(current->name, TUserNode::NameField, text);
}

QByteArray TUserList::Address() const { return current ? QByteArray(current->address) : QByteArray("0"); }

void TUserList::SetAddress(const QByteArray& text) {
    if (current)
        copyField(current->address, TUserNode::AddressField, text);
}

void TUserList::SetSocket(Connection* connection) {
    if (current)
        current->socket = connection;
}

void TUserList::SetAway(std::int32_t value) {
    if (current)
        current->away = value;
}
