#include "console_output.h"

void printLine(FILE* stream, const QByteArray& utf8) {
    std::fwrite(utf8.constData(), 1, utf8.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}
