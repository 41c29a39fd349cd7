#include "desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <utility>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
// The desktop's own time before a notification goes.
constexpr int DesktopDefaultTimeout = -1;
// Urgency "normal" of the notification hints.
constexpr uchar NormalUrgency = 1;

QDBusMessage call(const QString& method) {
    return QDBusMessage::createMethodCall(Service, Path, Interface, method);
}

} // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    connected = bus.isConnected();
    if (!connected)
        return; // no desktop: nothing to tell, nobody to tell it
    bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                SLOT(onNotificationClosed(uint, uint)));
    // Sent by the service just before the action of the same click.
    bus.connect(Service, Path, Interface, QStringLiteral("ActivationToken"), this,
                SLOT(onActivationToken(uint, QString)));
    learnCapabilities();
}

void DesktopNotifier::show(int tag, const QString& key, const QString& title, const QString& body,
                           quint64 subject) {
    if (!connected)
        return;
    learnCapabilities();
    const Request request{title, body, tag, subject};
    if (!inFlight.contains(key) && inFlight.size() < MaxInFlight)
        return send(key, request);
    // The newest of a key replaces what waited of it; a new key waits while there is room.
    if (!waiting.contains(key)) {
        if (waiting.size() >= MaxWaiting)
            return;
        waitingOrder.append(key);
    }
    waiting.insert(key, request);
}

void DesktopNotifier::send(const QString& key, const Request& request) {
    inFlight.insert(key);
    const uint replacing = lastOfKey.value(key);
    QDBusMessage message = call(QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(NormalUrgency)},
                            {QStringLiteral("desktop-entry"), QString::fromUtf8(IconName)},
                            {QStringLiteral("category"), QStringLiteral("im.received")}};
    message << QString::fromUtf8(AppName) << replacing << QString::fromUtf8(IconName) << request.title
            << bodyText(request.body) << QStringList{QStringLiteral("default"), QStringLiteral("開く")}
            << hints << DesktopDefaultTimeout;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key, request, replacing](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                open.remove(replacing);
                answered(call, key, request);
            });
}

void DesktopNotifier::answered(QDBusPendingCallWatcher* call, const QString& key, const Request& request) {
    const QDBusPendingReply<uint> reply = *call;
    inFlight.remove(key);
    if (reply.isError()) {
        failed(reply.error().message());
    } else if (closeOnAnswer.remove(key)) { // the user came back while it was on its way
        close(reply.value());
    } else {
        open.insert(reply.value(), {request.tag, key, request.subject, {}});
        lastOfKey.insert(key, reply.value());
    }
    sendWaiting(key);
}

// The answered key's own newest request first (it replaces what was just shown), else the one
// that has waited longest among the keys with no call in flight.
void DesktopNotifier::sendWaiting(const QString& answeredKey) {
    QString next;
    if (waiting.contains(answeredKey))
        next = answeredKey;
    for (qsizetype i = 0; next.isEmpty() && i < waitingOrder.size(); ++i)
        if (!inFlight.contains(waitingOrder.at(i)))
            next = waitingOrder.at(i);
    if (next.isEmpty())
        return;
    waitingOrder.removeOne(next);
    send(next, waiting.take(next));
}

// Peer text is never markup: where the service reads markup, its special characters are escaped.
void DesktopNotifier::learnCapabilities() {
    if (askedCapabilities)
        return;
    askedCapabilities = true;
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call(QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QStringList> reply = *call;
        if (!reply.isError())
            markup = reply.value().contains(QStringLiteral("body-markup"));
        else
            askedCapabilities = false; // a service that comes later is asked again
    });
}

QString DesktopNotifier::bodyText(const QString& body) const {
    return markup ? body.toHtmlEscaped() : body;
}

void DesktopNotifier::failed(const QString& error) {
    if (std::exchange(reported, true))
        return;
    qWarning("no desktop notifications: %s", qUtf8Printable(error));
}

void DesktopNotifier::closeAll() {
    for (auto it = open.cbegin(); it != open.cend(); ++it)
        close(it.key());
    open.clear();
    lastOfKey.clear();
    waiting.clear();
    waitingOrder.clear();
    closeOnAnswer = inFlight;
}

void DesktopNotifier::close(uint id) {
    QDBusMessage message = call(QStringLiteral("CloseNotification"));
    message << id;
    QDBusConnection::sessionBus().asyncCall(message);
}

void DesktopNotifier::onActionInvoked(uint id, const QString& action) {
    if (action != u"default" || !open.contains(id))
        return;
    Shown& shown = open[id];
    const Activation click{shown.tag, shown.subject, std::exchange(shown.activationToken, {})};
    if (onActivated)
        onActivated(click);
}

void DesktopNotifier::onActivationToken(uint id, const QString& token) {
    if (open.contains(id))
        open[id].activationToken = token;
}

void DesktopNotifier::onNotificationClosed(uint id, uint) {
    if (!open.contains(id))
        return;
    const QString key = open.take(id).key;
    if (lastOfKey.value(key) == id)
        lastOfKey.remove(key);
}
