// The text of a socket error as the socket components raise it.
#pragma once

#include "connection.h"

#include <QString>
#include <functional>

// What happened and what to do, in Japanese, then the system's text and code in parentheses
// (the curious and a bug report want them): the error report shows it as it is.
QString socketErrorText(int code, const char* call);

using ErrorEventHandler = std::function<void(Connection&, ErrorEvent, int& errorCode)>;

// Runs a component's error event; an error that the handler leaves unhandled (errorCode not set
// to 0) is raised as an asynchronous socket error, which the application reports.
void raiseErrorEvent(const ErrorEventHandler& handler, Connection& c, ErrorEvent kind, int code);
