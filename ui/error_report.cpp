#include "error_report.h"

#include "platform/app_error.h"

#include <QApplication>
#include <QMessageBox>

void installWindowErrorReport() {
    app_error::setReporter([](const QString& text) {
        QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), text,
                        QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    });
}
