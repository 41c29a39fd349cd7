// The scenarios of the load driver, one per run: join storm, windowed fan-out, paced fan-out,
// leave storm, beeps.
#pragma once

#include <string>

struct Settings {
    std::string scenario = "fanout"; // join, fanout, paced, leave or beep
    std::string protocol = "chat";   // chat or irc
    int port = 0;
    int clients = 100;
    int senders = 10;
    int lines = 100;    // fanout: lines per sender; paced: lines in all
    int window = 16;    // fanout: lines in flight per sender
    double rate = 20;   // paced: lines per second in all
    int threads = 4;    // reading threads besides the sending one
    int parallel = 4;   // joins in progress at once while setting up a fan-out
    int pid = 0;        // the server under test, for its memory and CPU time
    int watchPid = 0;   // fanout, paced: another process whose CPU time is reported
    int nameBytes = 0;  // chat: names of at least this many bytes
    int beeps = 20000;  // beep: beeps in all
    int timeout = 120;  // seconds for each phase
    std::string csv;    // join: every join time, one line each
    std::string label;  // names the server under test in the result line
};

// Runs the scenario and prints its result line; the exit status of the driver.
int runScenario(const Settings& settings);
