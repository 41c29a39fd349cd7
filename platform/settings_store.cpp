/*
 * Keeps settings as text in the user's native QSettings store, converting between the CP932 bytes
 * the callers use and the Unicode stored. Each read or write opens the store anew. The switches
 * are the words "true" and "false" on top of read() and write(), so they share the conversion and
 * the errors.
 */
#include "settings_store.h"

#include "app_error.h"
#include "cp932.h"

#include <QSettings>
#include <QSysInfo>

namespace settings_store {
namespace {

QSettings openStore() { return QSettings(QSettings::NativeFormat, QSettings::UserScope, Organisation, Application); }

} // namespace

QByteArray read(const QString& name) {
    const QSettings store = openStore();
    if (store.status() != QSettings::NoError)
        return {};
    const QVariant value = store.value(name);
    if (!value.isValid())
        return {};
    if (value.typeId() != QMetaType::QString)
        throw AppError(QStringLiteral("設定 \"%1\" の値が文字列ではありません。").arg(name));
    // Text is kept up to its first NUL, as a stored string value is read.
    QString text = value.toString();
    if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0)
        text.truncate(nul);
    return cp932::fromUnicode(text);
}

void write(const QString& name, const QByteArray& text) {
    QSettings store = openStore();
    store.setValue(name, cp932::toUnicode(text));
    // setValue() may only change memory; sync() writes it out, so that status() can tell whether
    // saving worked.
    store.sync();
    if (store.status() != QSettings::NoError)
        throw AppError(QStringLiteral("設定 \"%1\" を保存できません。").arg(name));
}

bool readSwitch(const char* name, bool byDefault) {
    QByteArray text;
    try {
        text = read(QString::fromLatin1(name)).trimmed().toLower();
    } catch (const AppError&) {
        return byDefault; // a value nobody can have meant stands for the default
    }
    // Only the word opposite to the default changes the result: a missing value or "maybe" gives
    // true when byDefault is true, and false when it is false.
    return byDefault ? text != "false" : text == "true";
}

void writeSwitch(const char* name, bool on) {
    write(QString::fromLatin1(name), on ? "true" : "false");
}

bool readDiscoverable() {
    return readSwitch(Discoverable, true);
}

void writeDiscoverable(bool on) {
    writeSwitch(Discoverable, on);
}

bool readNotifyChatLines() {
    return readSwitch(NotifyChatLines, false);
}

bool readNotifyMessages() {
    return readSwitch(NotifyMessages, true);
}

} // namespace settings_store

QByteArray computerName() { return cp932::fromUnicode(QSysInfo::machineHostName()); }
