// The log view's cost for long lines: a line of each kind is logged and shown in a window of the
// chat window's size, and the time until it is laid out and painted is measured. Run by
// scripts/bench.sh under the offscreen platform.
//
//   log_view_bench [REPEATS]
//
// Prints one line per kind: "kind bytes median_ms max_ms".
#include "platform/cp932.h"
#include "ui/log_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Kind {
    const char* name;
    QByteArray line;
};

double showOnce(LogView& view, const QByteArray& line) {
    QElapsedTimer clock;
    clock.start();
    view.appendLine(line);
    view.showPending(); // what the timer does a moment later
    QCoreApplication::processEvents();
    view.viewport()->repaint();
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const std::vector<Kind> kinds{
        {"short-line", "[amy] : " + QByteArray(60, 'x')},
        {"unbreakable-65000", "[amy] : " + QByteArray(65000 - 8, 'x')},
        {"double-byte-65000", "[amy] : " + cp932::fromUnicode(QString((65000 - 8) / 2, u'あ'))},
        {"words-65000", "[amy] : " + QByteArray("lorem ipsum ").repeated((65000 - 8) / 12)},
    };
    for (const Kind& kind : kinds) {
        LogView view(nullptr);
        view.resize(400, 300);
        view.show();
        QCoreApplication::processEvents();
        std::vector<double> times;
        for (int i = 0; i < repeats; ++i)
            times.push_back(showOnce(view, kind.line));
        std::sort(times.begin(), times.end());
        std::printf("%s %lld %.2f %.2f\n", kind.name, static_cast<long long>(kind.line.size()),
                    times[times.size() / 2], times.back());
    }
    return 0;
}
