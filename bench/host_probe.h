// What the driver reads about the server under test from /proc: its memory and CPU time.
#pragma once

// Peak resident memory (VmHWM) in KiB; -1 when the process cannot be read.
long peakResidentKib(int pid);
// User plus system CPU time in seconds; -1 when the process cannot be read.
double cpuSeconds(int pid);
