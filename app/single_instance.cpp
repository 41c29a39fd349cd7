#include "single_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// The running copy's answer to a second launch: the request is one line.
constexpr char RaiseRequest[] = "raise\n";
// How long a second launch waits for the running copy: a busy copy answers within its next pass.
constexpr int AnswerMs = 2000;

// The display that the windows go to: a copy on another display (another session) is another
// copy. Empty where windows go to no shared display.
QString displayName() {
    const QString platform = QGuiApplication::platformName();
    if (platform == u"xcb")
        return qEnvironmentVariable("DISPLAY");
    if (platform == u"wayland")
        return qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
#ifdef _WIN32
    // Windows' desktop is the session's (another user's remote desktop is another session).
    DWORD session = 0;
    if (platform == u"windows" && ::ProcessIdToSessionId(::GetCurrentProcessId(), &session))
        return QStringLiteral("session%1").arg(session);
#endif
    return {};
}

// Windows lets a program come to the front only when the one in front allows it: this launch,
// which the user just started, hands that right on to the running copy it asks.
void allowRunningCopyToFront() {
#ifdef _WIN32
    ::AllowSetForegroundWindow(ASFW_ANY);
#endif
}

// Who runs the program, for a name in a folder that everyone shares.
QString userTag() {
#ifdef _WIN32
    return qEnvironmentVariable("USERNAME");
#else
    return QString::number(::getuid());
#endif
}

// In the user's runtime folder, which no one else can enter; without one, in the temporary
// folder, named after the user and reachable by the user alone (QLocalServer::UserAccessOption).
QString socketName() {
    QString display = displayName();
    if (display.isEmpty())
        return {};
    display.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(QStringLiteral("mirurin-%1.socket").arg(display));
    return QStringLiteral("mirurin-%1-%2").arg(userTag(), display);
}

} // namespace

SingleInstance::SingleInstance() : name(socketName()) {}

bool SingleInstance::raiseRunningCopy() {
    if (name.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(AnswerMs))
        return false; // none, or one that went without closing its socket
    allowRunningCopyToFront();
    socket.write(RaiseRequest);
    socket.waitForBytesWritten(AnswerMs);
    // The running copy closes once it has read the request: it is alive and has seen it.
    return socket.waitForDisconnected(AnswerMs) || socket.state() == QLocalSocket::UnconnectedState;
}

void SingleInstance::listen(std::function<void()> onRaise) {
    if (name.isEmpty())
        return;
    raise = std::move(onRaise);
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    if (server->listen(name))
        return;
    // A socket left by a copy that ended without closing it: nobody answers there.
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(AnswerMs))
        return; // another copy listens: this one runs alone
    QLocalServer::removeServer(name);
    server->listen(name);
}

void SingleInstance::onConnection() {
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() >= qint64(sizeof RaiseRequest))
                    socket->disconnectFromServer(); // no request of ours
                return;
            }
            if (socket->readLine() == RaiseRequest)
                raise();
            socket->disconnectFromServer();
        });
    }
}
