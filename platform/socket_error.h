// The text of a socket error as the socket components raise it.
#pragma once

#include <QString>

QString socketErrorText(int code, const char* call);
