// Desktop notifications through the freedesktop notification service on the session bus
// (org.freedesktop.Notifications). Each notification carries a tag and a subject of the caller's;
// a click on it (its default action) is reported with both, and with the activation token that
// the service gave for the click, if any (a Wayland compositor raises a window only with one).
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

    // Shows a notification; with replace, it takes the place of the last one of the same tag
    // when that one is still open.
    void show(int tag, const QString& title, const QString& body, bool replace, quint64 subject = 0);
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
        bool replace;
        quint64 subject;
    };
    struct Shown {
        int tag;
        quint64 subject;
        QString activationToken;
    };
    void send(int tag, const Request& request);
    void answered(QDBusPendingCallWatcher* call, int tag, quint64 subject);
    void learnCapabilities();
    void failed(const QString& error);
    void close(uint id);
    QString bodyText(const QString& body) const;

    bool connected = false;
    bool markup = true; // until the service says otherwise its body is taken as markup
    bool askedCapabilities = false;
    bool reported = false;             // the one line of a failure is written
    QHash<uint, Shown> open;           // the service's id of each open notification
    QHash<int, uint> lastOfTag;        // the newest open notification of each tag
    QSet<int> inFlight;                // tags whose last Notify has no answer yet
    QHash<int, QList<Request>> queued; // behind it, in order: a replacement needs its id
    QSet<int> closeOnAnswer;           // in flight when everything was closed
#endif
};
