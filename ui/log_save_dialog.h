// SaveDialog1, the log save dialog: the file types text, log and all files, the first chosen at
// first; no default extension, so the name is used as the user gives it; a question before an
// existing file is replaced. A name is taken only when it can be written as given: its folder
// exists and it holds no wildcard, which on this platform would be part of the file's name.
#pragma once

#include <QFileDialog>

class LogSaveDialog : public QFileDialog {
public:
    static constexpr const char* FirstName = "ChatLog.txt";

    explicit LogSaveDialog(QWidget* parent);

    // The Save button and Enter in the name field.
    void accept() override;

private:
    bool refused(const QString& path);
};
