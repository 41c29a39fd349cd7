// The program's plain message boxes: a fixed text and title, no icon, OK first and preselected.
#pragma once

#include <QString>

class QWidget;

namespace message_box {

// OK and Cancel; true when the user chose OK. Esc and the close box mean Cancel.
bool askOkCancel(QWidget* parent, const QString& title, const QString& text);

// OK alone.
void tell(QWidget* parent, const QString& title, const QString& text);

} // namespace message_box
