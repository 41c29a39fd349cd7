// The roster: a doubly linked list of users with a cursor on which every accessor acts.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

class Connection;

// Names one roster entry for as long as it lives, whatever index it moves to; never reused, 0 for
// none. A reply or a half-written message stays with the person it is for through departures.
using EntryId = std::uint64_t;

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
    std::int32_t index = 0;      // its position, kept by the list
    std::int32_t nameLength = 0; // of the text in name: every join reads every name
    EntryId id = 0;
};

class TUserList {
public:
    TUserList() = default;
    ~TUserList() { Clear(); }
    TUserList(const TUserList&) = delete;
    TUserList& operator=(const TUserList&) = delete;

    std::int32_t Count() const { return count; }
    std::int32_t Add();
    // Reading moves the cursor as well: it stands where the reader is, and is no part of the roster.
    const TUserList& Select(std::int32_t index) const;
    TUserList& Select(std::int32_t index) {
        std::as_const(*this).Select(index);
        return *this;
    }
    void Remove();
    void Clear();

    QByteArray Name() const;
    // The same name without a copy, valid until the entry changes: the host reads every name on
    // each join.
    QByteArrayView nameView() const;
    void SetName(const QByteArray& text);
    QByteArray Address() const;
    void SetAddress(const QByteArray& text);
    Connection* Socket() const { return current ? current->socket : nullptr; }
    void SetSocket(Connection* connection);
    // The lowest index of the connection's entries, -1 when it has none; and how many it has.
    // The host looks up a sender, a departure and an away change this way on every message.
    std::int32_t indexOf(const Connection* connection) const;
    int entriesOf(const Connection* connection) const;
    std::int32_t Away() const { return current ? current->away : 0; }
    EntryId id() const { return current ? current->id : 0; }
    // The index of the entry with that id; -1 when it has gone.
    std::int32_t indexOfId(EntryId id) const;
    void SetAway(std::int32_t value);
    // The lowest index whose entry was added, removed or changed since the last call (Count()
    // when none), for what is kept ready from the roster: the host's join sequence.
    std::int32_t takeChangedFrom();

private:
    TUserNode* first = nullptr;
    TUserNode* last = nullptr;
    std::int32_t count = 0;
    std::int32_t changedFrom = 0;
    mutable TUserNode* current = nullptr;
    EntryId lastId = 0;
    // The nodes by index, beside the links: Select takes no walk, so that a host of thousands
    // answers a message from its last participant as fast as one from its first.
    std::vector<TUserNode*> byIndex;
    // Each connection's entries in index order (at most a few: a second "j" adds one).
    std::unordered_map<const Connection*, std::vector<TUserNode*>> byConnection;
    void unlinkSocket(TUserNode* node);
    void changed(std::int32_t index) { changedFrom = std::min(changedFrom, index); }
};
