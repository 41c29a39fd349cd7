#include "line_editor.h"

#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <editline/readline.h>
#include <unistd.h>
#include <wchar.h>

namespace {

// What the line being typed starts with, so that it is told apart from the log above it.
constexpr char Prompt[] = "> ";
// The lines of this run kept for the up key: far more than anyone scrolls back through.
constexpr int HistoryLines = 500;

LineEditor* current = nullptr; // libedit's callback has no room for a pointer of ours

// How many terminal columns the text takes (a wide character two); control bytes none.
int columns(const char* text, int bytes) {
    std::mbstate_t state{};
    int width = 0;
    for (int at = 0; at < bytes;) {
        wchar_t c;
        const size_t n = std::mbrtowc(&c, text + at, size_t(bytes - at), &state);
        if (n == 0 || n == size_t(-1) || n == size_t(-2)) {
            ++at;
            ++width;
            state = {};
            continue;
        }
        width += std::max(0, ::wcwidth(c));
        at += int(n);
    }
    return width;
}

} // namespace

bool LineEditor::suitsTerminal() {
    return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
}

LineEditor::LineEditor(std::function<void(const QByteArray&)> onLine, std::function<void()> onEnd)
    : onLine(std::move(onLine)), onEnd(std::move(onEnd)) {
    current = this;
    rl_instream = stdin;
    rl_outstream = stdout;
    stifle_history(HistoryLines);
    rl_callback_handler_install(Prompt, &LineEditor::lineTyped);
    installed = true;
    notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [] { rl_callback_read_char(); });
}

LineEditor::~LineEditor() {
    stop();
    current = nullptr;
}

void LineEditor::stop() {
    if (notifier)
        notifier->setEnabled(false);
    if (!std::exchange(installed, false))
        return;
    rl_callback_handler_remove(); // the terminal's own modes again
    std::fputs("\n", stdout);     // the shell's prompt on a line of its own
    std::fflush(stdout);
}

// libedit hands over a line of its own making, which is ours to free; none at the end of input.
// It has left the terminal's own modes on for the line's handling: installing the handler anew
// takes the terminal again, empties the line and shows the prompt.
void LineEditor::lineTyped(char* line) {
    LineEditor* editor = current;
    if (!line) {
        editor->stop();
        editor->onEnd();
        return;
    }
    const QByteArray text(line);
    std::free(line);
    if (!text.trimmed().isEmpty())
        add_history(text.constData());
    editor->onLine(text);
    if (editor->installed)
        rl_callback_handler_install(Prompt, &LineEditor::lineTyped);
}

// The prompt and what has been typed are wiped from the screen, from the prompt's row (above the
// cursor's when the text wraps) down, leaving the cursor where the log's next line goes.
void LineEditor::hide() {
    if (!installed || hidden)
        return;
    int width = 80, height = 0;
    rl_get_screen_size(&height, &width);
    const int cursorColumn = columns(Prompt, int(sizeof Prompt - 1)) + columns(rl_line_buffer, rl_point);
    const int rowsAbove = width > 0 ? cursorColumn / width : 0;
    for (int row = 0; row < rowsAbove; ++row)
        std::fputs("\033[A", stdout);
    std::fputs("\r\033[J", stdout);
    std::fflush(stdout);
    hidden = true;
}

void LineEditor::show() {
    if (!installed || !hidden)
        return;
    hidden = false;
    rl_forced_update_display(); // the prompt, the text and the cursor as they were
    std::fflush(stdout);
}
