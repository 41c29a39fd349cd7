#include "log_save_dialog.h"

#include "dialogs/message_box.h"

#include <QFileInfo>

namespace {

// Each type shows its label; its pattern follows in the last parentheses, which the dialog hides
// and matches with. "All files" matches every name, one without a dot too ("*.*" would not).
QStringList fileTypes() {
    const struct {
        const char16_t* label;
        const char* pattern;
    } types[] = {{u"テキストファイル(*.txt)", "*.txt"},
                 {u"ログファイル(*.log)", "*.log"},
                 {u"全てのファイル(*.*)", "*"}};
    QStringList filters;
    for (const auto& type : types)
        filters.append(
            QStringLiteral("%1 (%2)").arg(QString::fromUtf16(type.label), QLatin1String(type.pattern)));
    return filters;
}

} // namespace

LogSaveDialog::LogSaveDialog(QWidget* parent) : QFileDialog(parent) {
    setObjectName(QStringLiteral("SaveDialog1"));
    // Qt's own dialog on every desktop: a desktop's dialog could not stay open on a refused name.
    setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setNameFilters(fileTypes());
    selectFile(QString::fromLatin1(FirstName));
}

void LogSaveDialog::accept() {
    const QString path = selectedFiles().value(0);
    if (!path.isEmpty() && refused(path))
        return;
    QFileDialog::accept();
}

// Tells the user why the name cannot be written; the dialog stays open for another.
bool LogSaveDialog::refused(const QString& path) {
    const QFileInfo file(path);
    QString why;
    if (file.fileName().contains(u'*') || file.fileName().contains(u'?'))
        why = QStringLiteral("ファイル名に * や ? は使えません。");
    else if (!file.dir().exists())
        why = QStringLiteral("フォルダ %1 がありません。").arg(QDir::toNativeSeparators(file.absolutePath()));
    if (why.isEmpty())
        return false;
    message_box::tell(this, QStringLiteral("エラー"), why);
    return true;
}
