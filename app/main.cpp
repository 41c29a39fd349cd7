// The program's entry: the command line decides between the window and the console before any
// other object exists.
#include "command_line.h"
#include "headless_runner.h"
#include "windowed_runner.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <variant>

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const auto parsed = parseCommandLine(arguments);
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        std::fprintf(stderr, "mirurin: %s\n%s", qUtf8Printable(error->reason), qUtf8Printable(usageText()));
        return 2;
    }
    const Options& options = std::get<Options>(parsed);
    if (options.headless) {
        QCoreApplication app(argc, argv);
        return runHeadless(app, options);
    }
    QApplication app(argc, argv);
    return runWindowed(app, options);
}
