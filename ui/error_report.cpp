#include "error_report.h"

#include "chat_form.h"
#include "platform/app_error.h"

#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>

#include <cerrno>

namespace {

// What happened and what to do, for the system's error code and the call that failed.
QString socketErrorWording(int code, const QString& call) {
    const bool binding = call == u"bind";
    switch (code) {
    case EADDRINUSE:
        return QStringLiteral("チャットのポートは他のプログラムが使っています。"
                              "そのプログラムを終わらせてから、もう一度サーバーで起動して下さい。");
    case EACCES:
        return binding ? QStringLiteral("このポートを開く権限がありません。別のポートを指定して下さい。")
                       : QStringLiteral("このアドレスには接続できません。アドレスを確かめて下さい。");
    case ENETUNREACH:
    case EHOSTUNREACH:
        return QStringLiteral("接続先のアドレスに届きません。アドレスとネットワークの接続を確かめて下さい。");
    case EADDRNOTAVAIL:
        return QStringLiteral("このアドレスは使えません。アドレスを確かめて下さい。");
    case ECONNREFUSED:
        return QStringLiteral(
            "接続先でサーバーが動いていません。相手がサーバーで起動しているか確かめて下さい。");
    case ETIMEDOUT:
        return QStringLiteral("接続先から応答がありません。アドレスとネットワークの接続を確かめて下さい。");
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return QStringLiteral(
            "接続に使える資源が足りません。他のプログラムを終わらせてから、もう一度試して下さい。");
    default:
        return QStringLiteral("通信でエラーが起きました。");
    }
}

} // namespace

// The report gets only the error's text; the socket components write the code and the call into
// it (socketErrorText), and this reads them back.
QString errorReportText(const QString& error) {
    static const QRegularExpression socketError(
        QStringLiteral(R"(^Socket error: (.*) \((\d+)\), on API '(\w+)'$)"));
    const QRegularExpressionMatch match = socketError.match(error);
    if (!match.hasMatch())
        return error;
    const QString system = match.captured(1);
    const QString code = match.captured(2);
    return socketErrorWording(code.toInt(), match.captured(3)) +
           QStringLiteral("\n(%1 (%2))").arg(system, code);
}

void installWindowErrorReport(const ChatForm& form) {
    app_error::setReporter([&form](const QString& text) {
        QMessageBox box(QMessageBox::Critical, form.applicationTitle(), errorReportText(text),
                        QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    });
}
