// The application's standard error reports, collected while the object lives.
#pragma once

#include "platform/app_error.h"

#include <QStringList>

struct ErrorReports {
    QStringList texts;
    ErrorReports() {
        app_error::setReporter([this](const QString& text) { texts.append(text); });
    }
    ~ErrorReports() { app_error::setReporter({}); }
    ErrorReports(const ErrorReports&) = delete;
    ErrorReports& operator=(const ErrorReports&) = delete;
};
