// The file calls of the transfer that differ between POSIX systems and Windows, over a C
// runtime descriptor (an int on both). A failing call leaves an errno code (lastError), which
// errorText words in the system's language. local_file_posix.cpp and local_file_windows.cpp
// implement it.
#pragma once

#include <QString>

#include <cerrno>
#include <sys/types.h>

namespace local_file {

constexpr int DiskFull = ENOSPC;
constexpr int NameTaken = EEXIST;

int lastError();
QString errorText(int code);

// A write past a file size limit fails with EFBIG instead of ending the program (SIGXFSZ).
void allowFileSizeErrors();

// The file to send, read-only; -1 on failure.
int openForReading(const QString& path);
// A part being received, for reading and writing, created when missing; never through a link,
// and only a regular file. -1 on failure.
int openPart(const QString& path);
// The file's length in bytes; -1 on failure.
qint64 size(int file);
bool truncate(int file);
// Reads at offset without moving the file's position; the bytes read, 0 at its end, or -1.
ssize_t readAt(int file, char* buffer, qint64 size, qint64 offset);
bool seek(int file, qint64 offset);
ssize_t write(int file, const char* bytes, qint64 size);
void close(int file);
void remove(const QString& path);

enum class Rename { Done, Taken, Failed };
// Renames from to to unless to exists: then nothing changes and the answer is Taken.
Rename renameWithoutReplacing(const QString& from, const QString& to);

// Sends up to count bytes of the file from position on into a non-blocking socket and moves
// position past what the socket took: the number of bytes, 0 when the file ended early, or -1
// with socket_system::lastError() set. Linux leaves the copy to the kernel (sendfile).
ssize_t sendToSocket(int socket, int file, qint64& position, qint64 count);

} // namespace local_file
