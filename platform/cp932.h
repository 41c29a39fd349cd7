// Text in code page 932 (Shift-JIS), the chat's one text form on the wire and inside the logic.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace cp932 {

// ICU's name for Microsoft's variant of Shift-JIS: it maps U+FF5E to 81 60 and the circled digits.
// Windows converts with its own code page 932 instead (cp932_windows.cpp).
constexpr const char* CodecName = "windows-31j";

// Whether the system can convert code page 932 at all (a Qt built without ICU cannot).
bool available();

// A byte that starts a double-byte character.
constexpr bool isLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Unicode to code page 932; a character without a code page 932 form becomes "?". Every text
// from the user and the system enters the chat here, and a NUL would end a message on the wire
// (a typed "hi", NUL, "d1" would be a chat line and a refusal): U+0000 is dropped.
QByteArray fromUnicode(const QString& text);

// Code page 932 to Unicode; bytes that form no character are decoded as the codec decides.
QString toUnicode(QByteArrayView bytes);

// The system's conversion under fromUnicode(), for a text without NUL.
QByteArray encode(const QString& text);

// The longest prefix of at most maxBytes bytes that does not end inside a double-byte character.
QByteArray truncated(QByteArrayView bytes, qsizetype maxBytes);

} // namespace cp932
