/*
 * Keeps one process-wide reporter in a function-local static, so it exists even when first used
 * during static initialisation.
 */
#include "app_error.h"

#include <cstdio>

namespace app_error {
namespace {
Reporter& current() {
    static Reporter reporter;
    return reporter;
}
} // namespace

void setReporter(Reporter reporter) { current() = std::move(reporter); }

void report(const QString& text) {
    if (current())
        current()(text);
    else
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

} // namespace app_error
