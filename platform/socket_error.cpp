/*
 * Turns a socket error code into advice for the user, followed by the system's text and code.
 * Asynchronous errors go to a handler first and are reported only if a nonzero code remains. Those
 * reports name the call "async", so AccessDenied there is worded for an address, not a port.
 */
#include "socket_error.h"

#include "app_error.h"
#include "socket_system.h"

#include <cstring>

namespace {

// What happened and what to do, in the user's words, for the system's error code and the call
// that failed.
QString socketErrorWording(int code, const char* call) {
    using namespace socket_system;
    const bool binding = std::strcmp(call, "bind") == 0;
    // Several system codes can mean a shortage, so they are tested before the switch.
    if (isResourceShortage(code))
        return QStringLiteral(
            "接続に使える資源が足りません。他のプログラムを終わらせてから、もう一度試して下さい。");
    switch (code) {
    case AddressInUse:
        return QStringLiteral("チャットのポートは他のプログラムが使っています。"
                              "そのプログラムを終わらせてから、もう一度サーバーで起動して下さい。");
    case AccessDenied:
        return binding ? QStringLiteral("このポートを開く権限がありません。別のポートを指定して下さい。")
                       : QStringLiteral("このアドレスには接続できません。アドレスを確かめて下さい。");
    case NetworkUnreachable:
    case HostUnreachable:
        return QStringLiteral("接続先のアドレスに届きません。アドレスとネットワークの接続を確かめて下さい。");
    case AddressNotAvailable:
        return QStringLiteral("このアドレスは使えません。アドレスを確かめて下さい。");
    case ConnectionRefused:
        return QStringLiteral(
            "接続先でサーバーが動いていません。相手がサーバーで起動しているか確かめて下さい。");
    case TimedOut:
        return QStringLiteral("接続先から応答がありません。アドレスとネットワークの接続を確かめて下さい。");
    default:
        return QStringLiteral("通信でエラーが起きました。");
    }
}

} // namespace

QString socketErrorText(int code, const char* call) {
    return socketErrorWording(code, call) +
           QStringLiteral(" (%1 (%2))").arg(socket_system::errorDescription(code)).arg(code);
}

void raiseErrorEvent(const ErrorEventHandler& handler, Connection& c, ErrorEvent kind, int code) {
    // The handler gets this copy by reference: another nonzero code set there replaces the one
    // reported, and without a handler the original stands.
    int errorCode = code;
    if (handler)
        handler(c, kind, errorCode);
    if (errorCode != 0)
        app_error::report(socketErrorText(errorCode, "async"));
}
