/*
 * Decodes the bytes to Unicode first, so visibleText works on whole characters.
 */
#include "console_text.h"

#include "platform/cp932.h"
#include "visible_text.h"

QByteArray consoleText(const QByteArray& sjis) {
    return visibleText(cp932::toUnicode(sjis)).toUtf8();
}
