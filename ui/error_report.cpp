/*
 * Makes each reported error block on a modal message box, parented to whichever window is active
 * when the report comes.
 */
#include "error_report.h"

#include "chat_form.h"
#include "platform/app_error.h"

#include <QApplication>
#include <QMessageBox>

void installWindowErrorReport(const ChatForm& form) {
    app_error::setReporter([&form](const QString& text) {
        QMessageBox box(QMessageBox::Critical, form.applicationTitle(), text,
                        QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    });
}
