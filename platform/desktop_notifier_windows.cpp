// Notifications on Windows: the message balloon (a toast on Windows 10 and later) of the
// program's tray icon. The icon is shown while a message is up and hidden again by closeAll(),
// so that the tray holds nothing of ours while the user is in the window. A click on the message
// is reported with its tag and subject.
#include "desktop_notifier.h"

#include <QApplication>
#include <QSystemTrayIcon>

namespace {

// How long the message stays, as the system's other notifications do.
constexpr int MessageMs = 10000;

} // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {}

// The tray shows one message at a time: each replaces the one before, whatever its key.
void DesktopNotifier::show(int tag, const QString&, const QString& title, const QString& body,
                           quint64 subject) {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return; // no tray: nothing to show it in
    if (!tray) {
        tray = new QSystemTrayIcon(QApplication::windowIcon(), this);
        tray->setToolTip(QString::fromUtf8(AppName));
        connect(tray, &QSystemTrayIcon::messageClicked, this, [this] {
            if (onActivated && shownTag >= 0)
                onActivated(Activation{shownTag, shownSubject, QString()});
        });
    }
    shownTag = tag;
    shownSubject = subject;
    tray->show();
    tray->showMessage(title, body, QSystemTrayIcon::Information, MessageMs);
}

void DesktopNotifier::closeAll() {
    if (tray)
        tray->hide();
    shownTag = -1;
}
