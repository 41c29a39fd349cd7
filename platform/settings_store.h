// The per-user settings: two text values, "UserName" and "Last IP", under one key. Every access
// opens the store, reads or writes one value and closes it again; nothing is cached.
#pragma once

#include <QByteArray>
#include <QString>

namespace settings_store {

// Organisation and application of the key; on Windows they name the registry key under the
// current user, elsewhere the file under $XDG_CONFIG_HOME.
inline constexpr const char* Organisation = "Kowaro Software Development";
inline constexpr const char* Application = "Mirurin";

// The value as code page 932 text: empty when missing or when the store cannot be read. A value
// of another type than text raises AppError.
QByteArray read(const QString& name);

// Stores the text; a store that cannot be written raises AppError.
void write(const QString& name, const QByteArray& text);

// A switch, stored as the text "true" or "false"; missing, or of another type than text, it is
// its default.
bool readSwitch(const char* name, bool byDefault);
void writeSwitch(const char* name, bool on);

// "Discoverable": whether a host answers the discovery queries of joining copies; default true.
inline constexpr const char* Discoverable = "Discoverable";
bool readDiscoverable();
void writeDiscoverable(bool on);

// "NotifyChatLines": desktop notifications of chat lines; default false, since a lively chat
// is more than most users want to see on their desktop.
inline constexpr const char* NotifyChatLines = "NotifyChatLines";
// "NotifyMessages": desktop notifications of private messages and beeps; default true.
inline constexpr const char* NotifyMessages = "NotifyMessages";
bool readNotifyChatLines();
bool readNotifyMessages();

} // namespace settings_store

// The machine's name, the fallback for the chat name; empty when it cannot be found.
QByteArray computerName();
