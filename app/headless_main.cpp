// mirurin-headless: the console program alone, linked against Qt Core and Network only, for a
// host on a machine without a desktop.
#include "program.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return runProgram(app, app.arguments().mid(1), Program::Headless);
}
