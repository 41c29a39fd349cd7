// The private messages whose notifications may still be clicked, by the subject each notification
// carries: whom a reply goes to, and where the message stands in the log. A notification that a
// newer one of its key replaced can no longer be clicked, and its entry goes with it; past
// MaxReplies the oldest go too, so that a storm of senders who come and go cannot grow it.
#pragma once

#include "roster/Tslist.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <map>

class ReplyBook {
public:
    // Notifications a user could still click: more than a desktop shows at once.
    static constexpr qsizetype MaxReplies = 256;

    struct ReplyTo {
        EntryId sender = 0;
        QByteArray name;
        qsizetype firstLogLine = 0; // as LogView::loggedLines() counts it
    };

    // The subject of a new notification of key, in the place of the open one of that key.
    quint64 add(const QString& key, const ReplyTo& reply);
    // The reply of a notification; null when it is not known (any more).
    const ReplyTo* find(quint64 subject) const;
    void clear();
    qsizetype size() const { return qsizetype(bySubject_.size()); }

private:
    void remove(std::map<quint64, std::pair<QString, ReplyTo>>::iterator entry);

    std::map<quint64, std::pair<QString, ReplyTo>> bySubject_; // oldest first, with its key
    QHash<QString, quint64> subjectOfKey_;
    quint64 lastSubject_ = 0;
};
