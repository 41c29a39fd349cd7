// The application's standard error report in the desktop program: a message box with the
// error's text, titled with the application title.
#pragma once

void installWindowErrorReport();
