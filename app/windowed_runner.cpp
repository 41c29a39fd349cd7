#include "windowed_runner.h"

#include <QApplication>

int runWindowed(QApplication& app, const Options&) { return app.exec(); }
