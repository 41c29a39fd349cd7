// The roster: a doubly linked list of users with a cursor on which every accessor acts.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>

class Connection;

// One roster entry. Name and address are fixed fields of 256 and 64 bytes, as on the wire's peers.
struct TUserNode {
    static constexpr int NameField = 256;
    static constexpr int AddressField = 64;

    Connection* socket = nullptr; // not owned: connections belong to the server socket
    char name[NameField] = {};
    char address[AddressField] = {};
    std::int32_t away = 0;
    TUserNode* prev = nullptr;
    TUserNode* next = nullptr;
};

class TUserList {
public:
    TUserList() = default;
    ~TUserList() { Clear(); }
    TUserList(const TUserList&) = delete;
    TUserList& operator=(const TUserList&) = delete;

    std::int32_t Count() const { return count; }
    std::int32_t Add();
    TUserList& Select(std::int32_t index);
    void Remove();
    void Clear();

    QByteArray Name() const;
    // The same name without a copy, valid until the entry changes: the host reads every name on
    // each join.
    QByteArrayView NameView() const;
    void SetName(const QByteArray& text);
    QByteArray Address() const;
    void SetAddress(const QByteArray& text);
    Connection* Socket() const { return current ? current->socket : nullptr; }
    void SetSocket(Connection* connection);
    std::int32_t Away() const { return current ? current->away : 0; }
    void SetAway(std::int32_t value);

private:
    TUserNode* first = nullptr;
    TUserNode* last = nullptr;
    std::int32_t count = 0;
    TUserNode* current = nullptr;
    // Position of current, so that Select can walk from whichever of first, current or last is
    // nearest: the host selects every index in turn on each join, which must stay linear.
    std::int32_t currentIndex = -1;
};
