// The help viewer: a small window of its own that shows the contents of the program's help file.
#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

class HelpViewer : public QWidget {
public:
    // The viewer belongs to the window it shows help for, and closes with it.
    explicit HelpViewer(QWidget* owner);

    // Shows the file, looked up among the program's data files, and brings the viewer to the
    // front; a file that cannot be found or read is reported inside the viewer.
    void showContents(const QString& fileName);

private:
    void showText(const QString& text);
    void showProblem(const QString& fileName, const QString& problem);

    QTextBrowser* browser;
};
