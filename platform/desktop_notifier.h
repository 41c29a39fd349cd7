// Desktop notifications through the freedesktop notification service on the session bus
// (org.freedesktop.Notifications). Each notification carries a tag of the caller's; a click on it
// (its default action) is reported with that tag. Without a session bus or without the service
// nothing is shown, and the first failure is written once to the program's warnings
// (standard error). On Windows a notification is the tray icon's message instead
// (desktop_notifier_windows.cpp): one at a time, the newest in place of the last.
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
    void show(int tag, const QString& title, const QString& body, bool replace);
    // Closes every notification of the program that is still open.
    void closeAll();

    std::function<void(int tag)> onActivated;

#ifdef _WIN32
private:
    QSystemTrayIcon* tray = nullptr; // shown while a message of ours is up
    int shownTag = -1;               // the tag of the message the tray shows
#else
private slots:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Request {
        QString title, body;
        bool replace;
    };
    void send(int tag, const Request& request);
    void answered(QDBusPendingCallWatcher* call, int tag);
    void learnCapabilities();
    void failed(const QString& error);
    void close(uint id);
    QString bodyText(const QString& body) const;

    bool connected = false;
    bool markup = true; // until the service says otherwise its body is taken as markup
    bool askedCapabilities = false;
    bool reported = false;             // the one line of a failure is written
    QHash<uint, int> open;             // the service's id of each open notification, with its tag
    QHash<int, uint> lastOfTag;        // the newest open notification of each tag
    QSet<int> inFlight;                // tags whose last Notify has no answer yet
    QHash<int, QList<Request>> queued; // behind it, in order: a replacement needs its id
    QSet<int> closeOnAnswer;           // in flight when everything was closed
#endif
};
