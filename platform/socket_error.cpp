#include "socket_error.h"

#include "app_error.h"

#include <cstring>

QString socketErrorText(int code, const char* call) {
    return QStringLiteral("Socket error: %1 (%2), on API '%3'")
        .arg(QString::fromLocal8Bit(std::strerror(code)))
        .arg(code)
        .arg(QLatin1String(call));
}

void raiseErrorEvent(const ErrorEventHandler& handler, Connection& c, ErrorEvent kind, int code) {
    int errorCode = code;
    if (handler)
        handler(c, kind, errorCode);
    if (errorCode != 0)
        app_error::report(socketErrorText(errorCode, "async"));
}
