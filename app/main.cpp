// The desktop program, mirurin: the command line decides between the window and the console
// before any other object exists, and Qt's application class is chosen from it.
#include "program.h"
#include "windowed_runner.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <utility>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h> // needs windows.h before it
#endif

namespace {

#ifdef _WIN32
// Windows hands argv over in the ANSI code page, which loses a Japanese --name on a machine set to
// another language; the command line itself is Unicode.
QStringList rawArguments(int, char**) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    QStringList arguments;
    for (int i = 1; i < count; ++i)
        arguments.append(QString::fromWCharArray(wide[i]));
    ::LocalFree(wide);
    return arguments;
}
#else
QStringList rawArguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}
#endif

// Qt's messages while the application object is being made: kept back, and replayed once it
// exists. A fatal one there means no window system could be reached (no display, no platform
// plugin): then one line says so and points to the console program, instead of Qt's abort.
struct HeldMessage {
    QtMsgType type;
    const char* file; // the context's texts are Qt's static ones
    int line;
    const char* function;
    const char* category;
    QString text;
};
QtMessageHandler qtHandler = nullptr;
QList<HeldMessage> heldBack;

void holdBackWhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::fputs("mirurin: no display to open the window on; mirurin --headless (or mirurin-headless) "
                   "runs without one\n",
                   stderr);
        std::_Exit(1);
    }
    heldBack.append({type, context.file, context.line, context.function, context.category, message});
}

} // namespace

int main(int argc, char** argv) {
    // Read before QApplication takes its own options out: the X11 platform takes -name and --name
    // for itself (its resource name), so --name would never reach the chat. The parser knows Qt's
    // window options and reads them as Qt does.
    const QStringList arguments = rawArguments(argc, argv);
    if (runsWithoutWindow(arguments)) {
        QCoreApplication app(argc, argv);
        return runProgram(app, arguments, Program::Desktop);
    }
    qtHandler = qInstallMessageHandler(holdBackWhileStarting);
    QApplication app(argc, argv);
    qInstallMessageHandler(qtHandler);
    for (const HeldMessage& held : std::exchange(heldBack, {}))
        qt_message_output(held.type, QMessageLogContext(held.file, held.line, held.function, held.category),
                          held.text);
    return runProgram(app, arguments, Program::Desktop,
                      [&](const Options& options) { return runWindowed(app, options); });
}
