#include "headless_runner.h"

#include "chat/main.h"
#include "platform/app_error.h"
#include "platform/cp932.h"
#include "chat_start.h"
#include "console_output.h"
#include "headless_discovery.h"
#include "signal_watcher.h"
#include "ui/console_text.h"
#include "ui/headless_view.h"
#include "ui/trace_view.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <utility>

namespace {

void printError(const QString& text) { printLine(stderr, text.toUtf8()); }

// Standard input, line by line, as commands or chat lines.
class ConsoleInput : public QObject {
public:
    ConsoleInput(TChatWindow& chat, HeadlessView& view, std::function<void()> quit)
        : chat(chat), view(view), quit(std::move(quit)) {
        notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &ConsoleInput::onReadable);
    }

private:
    void onReadable() {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) { // end of input stops reading, nothing else
            notifier->setEnabled(false);
            // A last line without its line feed is a line all the same.
            if (!pending.isEmpty())
                take(std::exchange(pending, QByteArray()));
            return;
        }
        pending.append(buffer, n);
        for (qsizetype nl; (nl = pending.indexOf('\n')) >= 0;) {
            take(pending.left(nl));
            pending.remove(0, nl + 1);
        }
    }

    void take(QByteArray line) {
        if (line.endsWith('\r'))
            line.chop(1);
        app_error::guarded([&] { handle(QString::fromUtf8(line)); });
    }

    void handle(const QString& line) {
        if (line.startsWith(u"//"))
            return typeAndSend(line.mid(1));
        if (!line.startsWith(u'/'))
            return typeAndSend(line);
        const QString command = line.section(u' ', 0, 0);
        const QString rest = line.section(u' ', 1);
        if (command == u"/away" || command == u"/back")
            chat.WMActivateApp(command == u"/back");
        else if (command == u"/quit")
            quit();
        else if (command == u"/beep" && selectItem(rest))
            chat.pmBeepClick();
        else if (command == u"/ip" && selectItem(rest))
            chat.pmSendIPClick();
        else if (command == u"/kick" && selectItem(rest))
            chat.pmKickUserClick();
        else if (command == u"/msg" && selectItem(rest.section(u' ', 0, 0)))
            sendPrivate(rest.section(u' ', 1));
        else if (!isCommand(command))
            printError(QStringLiteral("unknown command %1 (write // for a line that starts with /)").arg(command));
    }

    static bool isCommand(const QString& command) {
        for (const char16_t* known : {u"/beep", u"/ip", u"/kick", u"/msg"})
            if (command == known)
                return true;
        return false;
    }

    bool selectItem(const QString& number) {
        bool ok = false;
        const int index = number.toInt(&ok);
        if (!ok || index < 0 || !view.select(index)) {
            printError(QStringLiteral("no roster item %1").arg(number));
            return false;
        }
        chat.ListBox1Click();
        return true;
    }

    // TEXT is what the window's box holds: one line, or no line at all when it is empty.
    void sendPrivate(const QString& text) {
        const QByteArrayList lines = text.isEmpty() ? QByteArrayList() : QByteArrayList{cp932::fromUnicode(text)};
        if (chat.SendPrivateMessage(lines) != TChatWindow::SendOutcome::Sent)
            printError(QStringLiteral("nothing sent"));
    }

    void typeAndSend(const QString& text) {
        view.setInputText(cp932::fromUnicode(text));
        chat.Button1Click();
    }

    TChatWindow& chat;
    HeadlessView& view;
    std::function<void()> quit;
    QSocketNotifier* notifier = nullptr;
    QByteArray pending;
};

} // namespace

int runHeadless(QCoreApplication& app, const Options& options) {
    if (options.discover)
        return runDiscover(options);
    app_error::setReporter(printError);
    bool clientEnded = false;
    HeadlessView view;
    view.onLog = [](const QByteArray& line) { printLine(stdout, consoleText(line)); };
    std::unique_ptr<TraceView> trace;
    if (options.trace)
        trace = std::make_unique<TraceView>(view, [](const QByteArray& line) { printLine(stderr, line); });
    TChatWindow chat(trace ? static_cast<ChatView&>(*trace) : view);
    startChat(chat, options);

    const auto end = [&] {
        chat.mmDisconnectClick();
        app.exit(0);
    };
    SignalWatcher signalWatcher(end);
    ConsoleInput input(chat, view, end);

    if (options.host) {
        try {
            chat.mmStartOnServerClick();
        } catch (const AppError& error) {
            printError(error.text());
            return 1;
        }
        if (!chat.isHosting())
            return 1;
    } else if (options.connect) {
        // Outlives the connect action: the participant's end can come at any time later.
        chat.onClientEnded = [&] {
            clientEnded = true;
            app.exit(0);
        };
        QString address = *options.connect;
        if (address == AutoConnect) {
            const std::optional<QString> found = autoConnectAddress(options);
            if (!found)
                return 1;
            address = *found;
        }
        view.setInputText(cp932::fromUnicode(address));
        app_error::guarded([&] { chat.Button1Click(); });
        if (clientEnded) // the attempt failed at once, inside the connect action
            return 0;
        if (chat.isIdle()) {
            printError(QStringLiteral("no host address to connect to"));
            return 1;
        }
    }
    return app.exec();
}
