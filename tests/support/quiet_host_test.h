// The frame of a test class whose host meets peers that misbehave: a settings store of its own
// (TempConfigTest), and after every test the check that the host showed no error report (a peer
// never makes it show one). A test class derives from it instead of QObject.
#pragma once

#include "error_reports.h"
#include "temp_config.h"

class QuietHostTest : public TempConfigTest {
    Q_OBJECT
    ErrorReports reports;

private slots:
    void cleanup();
};
