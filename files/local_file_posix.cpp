// The transfer's file calls on a POSIX system (local_file.h).
#include "local_file.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace local_file {

// Read it straight after the failing call: a later call may overwrite errno.
int lastError() {
    return errno;
}

QString errorText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

void allowFileSizeErrors() {
    // A static's initialiser runs once, even when threads race, so repeated calls cost nothing.
    // The setting holds for the whole process.
    static const bool ignored = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        return true;
    }();
    (void)ignored;
}

int openForReading(const QString& path) {
    return ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
}

int openPart(const QString& path) {
    // There is no O_TRUNC, so the bytes of an existing part survive. O_NOFOLLOW refuses a link as
    // the last component of the path; links among its folders are still followed.
    const int file = ::open(path.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    struct stat status {};
    // Checked on the open descriptor rather than the path, so the file tested is the one that will
    // be written.
    if (file >= 0 && (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode))) {
        const int code = S_ISREG(status.st_mode) ? errno : EINVAL;
        ::close(file);
        // Set after close(), which may change errno itself.
        errno = code;
        return -1;
    }
    return file;
}

qint64 size(int file) {
    struct stat status {};
    return ::fstat(file, &status) == 0 ? qint64(status.st_size) : -1;
}

// The position stays where it was: without a seek() to 0, the next write would leave a gap of
// zeros before it.
bool truncate(int file) {
    return ::ftruncate(file, 0) == 0;
}

ssize_t readAt(int file, char* buffer, qint64 size, qint64 offset) {
    return ::pread(file, buffer, size_t(size), off_t(offset));
}

bool seek(int file, qint64 offset) {
    return ::lseek(file, off_t(offset), SEEK_SET) == off_t(offset);
}

// May write fewer bytes than asked; the caller has to go on from the count returned.
ssize_t write(int file, const char* bytes, qint64 size) {
    return ::write(file, bytes, size_t(size));
}

void close(int file) {
    ::close(file);
}

void remove(const QString& path) {
    ::unlink(path.toLocal8Bit().constData());
}

Rename renameWithoutReplacing(const QString& from, const QString& to) {
    // The check and the rename are one step in the kernel, so no other program can take the name
    // in between.
    if (::renameat2(AT_FDCWD, from.toLocal8Bit().constData(), AT_FDCWD, to.toLocal8Bit().constData(),
                    RENAME_NOREPLACE) == 0)
        return Rename::Done;
    return errno == EEXIST ? Rename::Taken : Rename::Failed;
}

ssize_t sendToSocket(int socket, int file, qint64& position, qint64 count) {
    // Given an offset, sendfile leaves the file's own position alone. From position 1000, a socket
    // that takes 300 bytes moves it to 1300; on an error it stays at 1000.
    off_t offset = off_t(position);
    const ssize_t n = ::sendfile(socket, file, &offset, size_t(count));
    position = qint64(offset);
    return n;
}

} // namespace local_file
