/*
 * Keeps two maps in step, entries by subject and subjects by key: add makes room before it
 * inserts, and remove erases from both.
 */
#include "reply_book.h"

quint64 ReplyBook::add(const QString& key, const ReplyTo& reply) {
    if (const auto replaced = subjectOfKey_.constFind(key); replaced != subjectOfKey_.cend())
        remove(bySubject_.find(*replaced));
    // Subjects only grow, so begin() is the oldest entry. A replaced key has already freed its
    // place, and then nothing else goes.
    if (size() == MaxReplies)
        remove(bySubject_.begin());
    const quint64 subject = ++lastSubject_;
    bySubject_.emplace(subject, std::pair{key, reply});
    subjectOfKey_.insert(key, subject);
    return subject;
}

const ReplyBook::ReplyTo* ReplyBook::find(quint64 subject) const {
    const auto found = bySubject_.find(subject);
    return found == bySubject_.end() ? nullptr : &found->second.second;
}

void ReplyBook::clear() {
    bySubject_.clear();
    subjectOfKey_.clear();
}

void ReplyBook::remove(std::map<quint64, std::pair<QString, ReplyTo>>::iterator entry) {
    // The key is read from the entry, so this comes before the erase that invalidates it.
    subjectOfKey_.remove(entry->second.first);
    bySubject_.erase(entry);
}
