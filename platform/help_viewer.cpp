/*
 * Shows a help file in a text browser that fills the window. Every request looks the file up and
 * reads it afresh, and either its text or a notice of the problem replaces what the browser held.
 * The title is taken from the browser afterwards, so it has to be set after the content.
 */
#include "help_viewer.h"

#include "data_files.h"

#include <QFile>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

HelpViewer::HelpViewer(QWidget* owner) : QWidget(owner, Qt::Window), browser(new QTextBrowser(this)) {
    setObjectName(QStringLiteral("HelpViewer"));
    browser->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser);
    resize(480, 420);
    // A window to read and put away: Escape closes it, as it does a dialog.
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);
}

void HelpViewer::showContents(const QString& fileName) {
    const QString path = data_files::find(fileName);
    QFile file(path);
    if (path.isEmpty())
        showProblem(fileName, QStringLiteral("が見つかりません。"));
    else if (!file.open(QIODevice::ReadOnly))
        showProblem(fileName, QStringLiteral("を読めません: ") + file.errorString());
    else
        showText(QString::fromUtf8(file.readAll())); // the help file is HTML or plain text in UTF-8
    // The problem notice has no title element, so the window then bears the file name.
    setWindowTitle(browser->documentTitle().isEmpty() ? fileName : browser->documentTitle());
    show();
    raise();
    activateWindow();
}

void HelpViewer::showText(const QString& text) {
    if (Qt::mightBeRichText(text))
        browser->setHtml(text);
    else
        browser->setPlainText(text);
}

void HelpViewer::showProblem(const QString& fileName, const QString& problem) {
    // One arg() call fills both places, so a "%2" in the file name stays as it is.
    browser->setHtml(QStringLiteral("<h3>ヘルプを表示できません</h3><p>ヘルプファイル「%1」%2</p>")
                         .arg(fileName.toHtmlEscaped(), problem.toHtmlEscaped()));
}
