// The text of a socket error as the socket components raise it.
#pragma once

#include "connection.h"

#include <QString>
#include <functional>

QString socketErrorText(int code, const char* call);

using ErrorEventHandler = std::function<void(Connection&, ErrorEvent, int& errorCode)>;

// Runs a component's error event; an error that the handler leaves unhandled (errorCode not set
// to 0) is raised as an asynchronous socket error, which the application reports.
void raiseErrorEvent(const ErrorEventHandler& handler, Connection& c, ErrorEvent kind, int code);
