// The application's standard error report: an error raised inside a handler ends that handler and
// is shown to the user (a message box in the window, a line on standard error headless).
#pragma once

#include <QString>
#include <functional>
#include <stdexcept>

// An error of a platform service (settings store, socket component, file), carrying its text.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

namespace app_error {

using Reporter = std::function<void(const QString&)>;

// Installs the report that the program shows; without one, reports go to standard error.
void setReporter(Reporter reporter);
void report(const QString& text);

// Runs a handler; an AppError that escapes it ends the handler and is reported.
template <typename Handler> void guarded(Handler&& handler) {
    try {
        handler();
    } catch (const AppError& error) {
        report(error.text());
    }
}

} // namespace app_error
