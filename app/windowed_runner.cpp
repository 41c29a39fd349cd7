#include "windowed_runner.h"

#include "dialogs/form_style.h"
#include "platform/app_error.h"
#include "platform/cp932.h"
#include "chat_start.h"
#include "console_output.h"
#include "signal_watcher.h"
#include "single_instance.h"
#include "ui/desktop_windows.h"
#include "ui/error_report.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>

namespace {

void traceToStandardError(const QByteArray& utf8Line) { printLine(stderr, utf8Line); }

void runStartCommand(DesktopWindows& windows, const Options& options) {
    TChatWindow& chat = windows.chat;
    if (options.host) {
        app_error::guarded([&] { chat.mmStartOnServerClick(); });
    } else if (options.connect) {
        windows.form.setInputText(cp932::fromUnicode(*options.connect));
        app_error::guarded([&] { chat.Button1Click(); });
    }
}

// Qt's Japanese texts, whatever the system's language: the whole interface is Japanese. Without
// the translations installed Qt's texts stay English.
void installQtTranslations(QApplication& app) {
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    else
        delete translator;
}

// The chat window back in front, as it was before it was minimised.
void raiseWindow(QWidget& window) {
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

// No application display name is set: Qt would add it to every window's title (" — みるりん").
void setUpDesktopApplication(QApplication& app) {
    installQtTranslations(app);
    QGuiApplication::setDesktopFileName(QStringLiteral("mirurin"));
    QApplication::setWindowIcon(programIcon());
    QApplication::setFont(formFont(13));
}

int runWindowed(QApplication& app, const Options& options) {
    // A plain second launch means the window already open; --host or --connect, a second copy.
    SingleInstance instance;
    if (!options.host && !options.connect && instance.raiseRunningCopy())
        return 0;
    setUpDesktopApplication(app);

    DesktopWindows windows(options.trace ? traceToStandardError : DesktopWindows::TraceSink());
    installWindowErrorReport(windows.form);
    TChatWindow& chat = windows.chat;
    startChat(chat, options);
    windows.form.show();
    instance.listen([&] { raiseWindow(windows.form); });
    runStartCommand(windows, options);

    SignalWatcher signalWatcher([&] {
        chat.mmDisconnectClick();
        app.quit();
    });
    app.exec();
    app_error::setReporter({}); // the windows go now
    return 0;                   // whatever ended the message loop
}
