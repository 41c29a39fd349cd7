// Whole lines on standard output and standard error, each flushed at once.
#pragma once

#include <QByteArray>
#include <cstdio>

void printLine(FILE* stream, const QByteArray& utf8);
