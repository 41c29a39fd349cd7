// The driver's socket calls: non-blocking TCP clients on the loopback address only.
#pragma once

#include "client.h"
#include "protocol.h"

#include <cstdint>

std::int64_t nowNs(); // CLOCK_MONOTONIC, the same clock in every thread

// Raises the soft limit of open descriptors to the hard one; returns the new soft limit.
long raiseFileLimit();
// Grows the descriptor table to hold `count` descriptors now: growing it later, in a process with
// threads, stalls the call that opens the next descriptor for tens of milliseconds, which would
// show as a slow join at 256, 512, 1024 ... clients.
void reserveDescriptors(int count);

// Starts a non-blocking connect to 127.0.0.1:port from a source address of 127.0.0.0/8 that the
// client of this index shares with a few hundred others; the descriptor, or -1 with errno set.
int startConnect(int port, int index);
// Waits until something accepts connections on 127.0.0.1:port, at most timeoutMs.
bool waitListening(int port, int timeoutMs);
// The error of a finished non-blocking connect, 0 when it succeeded.
int connectResult(int fd);

enum class ReadResult { Open, Ended };
// Reads everything waiting on the client and hands each complete message to the protocol's scan;
// `receivedNs` is the time of the last read that returned bytes.
ReadResult readAvailable(Client& c, const Protocol& protocol, ReceiveSink& sink, std::int64_t& receivedNs);
// Writes as much of the outbox as the kernel takes; false when the connection failed.
bool flushOutbox(Client& c);
// Closes with a reset, so that thousands of closes leave no ports waiting behind them.
void closeAbortively(Client& c);
