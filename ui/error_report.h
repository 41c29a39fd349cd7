// The application's standard error report in the desktop program: a message box with the
// error's text, titled with the application title.
#pragma once

class ChatForm;

// Installs the report for as long as the form lives; the caller removes it before the form goes.
void installWindowErrorReport(const ChatForm& form);

