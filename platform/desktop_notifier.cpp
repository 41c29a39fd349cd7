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

void DesktopNotifier::show(int tag, const QString& title, const QString& body, bool replace,
                           quint64 subject) {
    if (!connected)
        return;
    learnCapabilities();
    // The id to replace comes with the answer to the tag's last Notify: until then the next waits.
    if (inFlight.contains(tag))
        return queued[tag].append({title, body, replace, subject});
    inFlight.insert(tag);
    send(tag, {title, body, replace, subject});
}

void DesktopNotifier::send(int tag, const Request& request) {
    const uint replacing = request.replace ? lastOfTag.value(tag) : 0;
    QDBusMessage message = call(QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(NormalUrgency)},
                            {QStringLiteral("desktop-entry"), QString::fromUtf8(IconName)},
                            {QStringLiteral("category"), QStringLiteral("im.received")}};
    message << QString::fromUtf8(AppName) << replacing << QString::fromUtf8(IconName) << request.title
            << bodyText(request.body) << QStringList{QStringLiteral("default"), QStringLiteral("開く")}
            << hints << DesktopDefaultTimeout;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, tag, replacing, subject = request.subject](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                open.remove(replacing);
                answered(call, tag, subject);
            });
}

void DesktopNotifier::answered(QDBusPendingCallWatcher* call, int tag, quint64 subject) {
    const QDBusPendingReply<uint> reply = *call;
    inFlight.remove(tag);
    if (reply.isError()) {
        failed(reply.error().message());
    } else if (closeOnAnswer.remove(tag)) { // the user came back while it was on its way
        close(reply.value());
    } else {
        open.insert(reply.value(), {tag, subject, {}});
        lastOfTag.insert(tag, reply.value());
    }
    if (QList<Request>& next = queued[tag]; !next.isEmpty()) {
        const Request request = next.takeFirst();
        show(tag, request.title, request.body, request.replace, request.subject);
    }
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
    lastOfTag.clear();
    queued.clear();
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
    const int tag = open.take(id).tag;
    if (lastOfTag.value(tag) == id)
        lastOfTag.remove(tag);
}
