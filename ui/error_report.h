// The application's standard error report in the desktop program: a message box with the
// error's text, titled with the application title.
#pragma once

#include <QString>

class ChatForm;

// Installs the report for as long as the form lives; the caller removes it before the form goes.
void installWindowErrorReport(const ChatForm& form);

// The report's text for an error's text. A socket component's error ("Socket error: <system
// text> (<code>), on API '<call>'") is said in Japanese, what happened and what to do, with the
// system's text and code after it in parentheses; every other text is shown as it is.
QString errorReportText(const QString& error);
