// Desktop notifications through the freedesktop notification service on the session bus
// (org.freedesktop.Notifications). Each notification carries a tag and a subject of the caller's;
// a click on it (its default action) is reported with both, and with the activation token that
// the service gave for the click, if any (a Wayland compositor raises a window only with one).
// A notification has a key of the caller's too, and replaces the open one of its key. While a
// key's call to the service has no answer yet (the id to replace comes with it), only the newest
// request of that key waits behind it, and at most MaxWaiting keys wait: a storm of arrivals
// costs a few calls, and nothing grows without bound behind a service that does not answer.
// Without a session bus or without the service nothing is shown, and the first failure is
// written once to the program's warnings (standard error).
// On Windows a notification is the tray icon's message instead (desktop_notifier_windows.cpp):
// one at a time, the newest in place of the last, without an activation token.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class QDBusPendingCallWatcher;
class QSystemTrayIcon;

class DesktopNotifier : public QObject {
    Q_OBJECT

public:
    // What goes with every notification: the program's name and its icon's name, which is also
    // the name of its desktop entry.
    static constexpr const char* AppName = "みるりん";
    static constexpr const char* IconName = "mirurin";

    explicit DesktopNotifier(QObject* parent = nullptr);

    // Calls to the service without an answer yet, and keys whose newest request waits.
    static constexpr int MaxInFlight = 8;
    static constexpr int MaxWaiting = 64;

    // Shows a notification in the place of the open one of the same key, if there is one.
    void show(int tag, const QString& key, const QString& title, const QString& body, quint64 subject = 0);
    // Closes every notification of the program that is still open.
    void closeAll();

    struct Activation {
        int tag;
        quint64 subject;
        QString activationToken; // empty when the service gave none
    };
    std::function<void(const Activation&)> onActivated;

#ifdef _WIN32
private:
    QSystemTrayIcon* tray = nullptr; // shown while a message of ours is up
    int shownTag = -1;               // the tag and subject of the message the tray shows
    quint64 shownSubject = 0;
#else
private slots:
    void onActionInvoked(uint id, const QString& action);
    void onActivationToken(uint id, const QString& token);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Request {
        QString title, body;
        int tag;
        quint64 subject;
    };
    struct Shown {
        int tag;
        QString key;
        quint64 subject;
        QString activationToken;
    };
    void send(const QString& key, const Request& request);
    void answered(QDBusPendingCallWatcher* call, const QString& key, const Request& request);
    void sendWaiting(const QString& key);
    void learnCapabilities();
    void failed(const QString& error);
    void close(uint id);
    QString bodyText(const QString& body) const;

    bool connected = false;
    bool markup = true; // until the service says otherwise its body is taken as markup
    bool askedCapabilities = false;
    bool reported = false;             // the one line of a failure is written
    QHash<uint, Shown> open;           // the service's id of each open notification
    QHash<QString, uint> lastOfKey;    // the open notification of each key
    QSet<QString> inFlight;            // keys whose last Notify has no answer yet
    QHash<QString, Request> waiting;   // the newest request of a key that waits for its turn
    QList<QString> waitingOrder;       // the keys of waiting, oldest first
    QSet<QString> closeOnAnswer;       // in flight when everything was closed
#endif
};
