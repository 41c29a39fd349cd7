#include "headless_runner.h"

#include "chat/input_limits.h"
#include "chat/main.h"
#include "chat_start.h"
#include "console_output.h"
#include "files/transfer_list.h"
#include "headless_discovery.h"
#include "headless_files.h"
#include "line_editor.h"
#include "platform/app_error.h"
#include "platform/console_text.h"
#include "platform/cp932.h"
#include "signal_watcher.h"
#include "standard_input.h"
#include "ui/file_transfers.h"
#include "ui/headless_view.h"
#include "ui/trace_view.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <utility>

namespace {

// The commands of standard input, as /help shows them.
constexpr const char* CommandHelp[] = {
    "/who          the roster: index, name and away mark of everyone",
    "/msg N TEXT   a private message of one line to roster item N",
    "/beep N       a beep to roster item N",
    "/ip N         the address of roster item N, printed and put on the clipboard",
    "/kick N       (host) throws roster item N out",
    "/away, /back  away from the chat, back again",
    "/quit         disconnects and ends the program",
    "//TEXT        the chat line /TEXT; any other line is a chat line",
};

// The program's two console streams.
struct Console {
    ConsoleWriter out{STDOUT_FILENO};
    ConsoleWriter err{STDERR_FILENO};

    void print(const QString& text) { out.writeLine(text.toUtf8()); }
    void printError(const QString& text) { err.writeLine(text.toUtf8()); }
};

// Standard input, line by line, as commands or chat lines: edited with libedit in a terminal,
// read as it comes from a pipe or a file.
class ConsoleInput : public QObject {
public:
    ConsoleInput(TChatWindow& chat, HeadlessView& view, Console& console, HeadlessFiles& files,
                 std::function<void()> quit)
        : chat(chat), view(view), console(console), files(files), quit(std::move(quit)) {
        const auto take = [this](const QByteArray& line) { this->take(line); };
#ifndef _WIN32
        if (LineEditor::suitsTerminal()) {
            editor = std::make_unique<LineEditor>(take, [] {});
            setScreenLine(editor.get());
            return;
        }
#endif
        // The end of input stops reading, nothing else.
        input = std::make_unique<StandardInput>(take, [] {});
    }
#ifndef _WIN32
    // Both writers let go, whatever standard error is now: a terminal that has hung up is no
    // longer a terminal, and a writer left holding the editor would show it after it has gone.
    ~ConsoleInput() override {
        console.out.setScreenLine(nullptr);
        console.err.setScreenLine(nullptr);
    }
#endif

private:
#ifndef _WIN32
    // The log's lines go above the line being typed, on standard error too when it is the terminal.
    void setScreenLine(ScreenLine* line) {
        console.out.setScreenLine(line);
        if (::isatty(STDERR_FILENO))
            console.err.setScreenLine(line);
    }
#endif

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
            setActive(command == u"/back");
        else if (command == u"/quit")
            quit();
        else if (command == u"/who")
            printRoster();
        else if (command == u"/help")
            printHelp();
        else if (command == u"/beep" && selectItem(rest))
            chat.pmBeepClick();
        else if (command == u"/ip" && selectItem(rest))
            chat.pmSendIPClick();
        else if (command == u"/kick" && selectItem(rest))
            chat.pmKickUserClick();
        else if (command == u"/msg" && selectItem(rest.section(u' ', 0, 0)))
            sendPrivate(rest.section(u' ', 1));
        else if (files.handle(command, rest))
            return;
        else if (!isCommand(command))
            console.printError(
                QStringLiteral(
                    "unknown command %1 (/help lists them; write // for a line that starts with /)")
                    .arg(command));
    }

    // The terminal has no roster view: the index a command needs, with each item as the view shows it.
    void printRoster() {
        if (view.roster().isEmpty())
            console.print(QStringLiteral("the roster is empty"));
        for (qsizetype i = 0; i < view.roster().size(); ++i)
            console.out.writeLine(QByteArray::number(i) + "  " + consoleText(view.roster().at(i)),
                                  ConsoleWriter::Kind::Asked);
    }

    void printHelp() {
        for (const char* line : CommandHelp)
            console.print(QString::fromUtf8(line));
        for (const char* line : HeadlessFiles::Help)
            console.print(QString::fromUtf8(line));
    }

    static bool isCommand(const QString& command) {
        for (const char16_t* known : {u"/beep", u"/ip", u"/kick", u"/msg", u"/who", u"/help"})
            if (command == known)
                return true;
        return false;
    }

    bool selectItem(const QString& number) {
        bool ok = false;
        const int index = number.toInt(&ok);
        if (!ok || index < 0 || !view.select(index)) {
            console.printError(QStringLiteral("no roster item %1").arg(number));
            return false;
        }
        chat.ListBox1Click();
        return true;
    }

    // TEXT is what the window's box holds: one line, or no line at all when it is empty.
    void sendPrivate(const QString& text) {
        const QString held = text.left(input_limits::PrivateMessage);
        const QByteArrayList lines =
            held.isEmpty() ? QByteArrayList() : QByteArrayList{cp932::fromUnicode(held)};
        if (chat.sendPrivateMessage(lines) != TChatWindow::SendOutcome::Sent)
            console.printError(QStringLiteral("nothing sent"));
    }

    void setActive(bool active) {
        view.setActive(active);
        chat.WMActivateApp(active);
    }

    void typeAndSend(const QString& text) {
        view.type(text);
        chat.Button1Click();
    }

    TChatWindow& chat;
    HeadlessView& view;
    Console& console;
    HeadlessFiles& files;
    std::function<void()> quit;
    std::unique_ptr<StandardInput> input;
#ifndef _WIN32
    std::unique_ptr<LineEditor> editor; // a terminal's line, in place of the input above
#endif
};

} // namespace

int runHeadless(QCoreApplication& app, const Options& options) {
    if (options.discover)
        return runDiscover(options);
    Console console;
    app_error::setReporter([&](const QString& text) { console.printError(text); });
    const auto noReporter = qScopeGuard([] { app_error::setReporter({}); }); // the console goes
    bool clientEnded = false;
    int exitStatus = 0;
    HeadlessView view;
    view.onLog = [&](const QByteArray& line) { console.out.writeLine(consoleText(line)); };
    // A terminal has no clipboard to look at: what the chat puts there is shown.
    view.onClipboard = [&](const QByteArray& text) {
        console.out.writeLine("clipboard: " + consoleText(text));
    };
    std::unique_ptr<TraceView> trace;
    if (options.trace)
        trace =
            std::make_unique<TraceView>(view, [&](const QByteArray& line) { console.err.writeLine(line); });
    if (trace)
        view.onNotice = [&](const Notice& notice) { trace->traceNotice(notice); };
    TransferList transfers; // outlives the chat, whose end ends the offers
    TChatWindow chat(trace ? static_cast<ChatView&>(*trace) : view);
    wireTransfers(chat, transfers, view);
    if (trace)
        traceTransfers(transfers, [&](const QByteArray& line) { console.err.writeLine(line); });
    startChat(chat, options);

    const auto end = [&] {
        chat.mmDisconnectClick();
        app.exit(0);
    };
    SignalWatcher signalWatcher(end);
    HeadlessFiles files(
        chat, transfers, [&](const QByteArray& line) { console.out.writeLine(line); },
        [&](const QString& text) { console.printError(text); });
    ConsoleInput input(chat, view, console, files, end);

    if (options.host) {
        try {
            chat.mmStartOnServerClick();
        } catch (const AppError& error) {
            console.printError(error.text());
            return 1;
        }
        if (!chat.isHosting())
            return 1;
    } else if (options.connect) {
        // Outlives the connect action: the participant's end can come at any time later. A
        // script or a service manager sees a connection that was never made as a failure.
        chat.onClientEnded = [&](bool joined) {
            clientEnded = true;
            exitStatus = joined ? 0 : 1;
            app.exit(exitStatus);
        };
        QString address = *options.connect;
        if (address == AutoConnect) {
            const std::optional<QString> found = autoConnectAddress(options);
            if (!found)
                return 1;
            address = *found;
        }
        view.type(address);
        app_error::guarded([&] { chat.Button1Click(); });
        if (clientEnded) // the attempt failed at once, inside the connect action
            return exitStatus;
        if (chat.isIdle()) {
            console.printError(QStringLiteral("no valid host address to connect to"));
            return 1;
        }
    }
    return app.exec();
}
