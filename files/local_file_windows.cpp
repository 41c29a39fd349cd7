// The transfer's file calls on Windows (local_file.h): the C runtime's descriptors in binary
// mode over handles that are not inherited, wide names, and a plain read and send where Linux
// has sendfile.
#include "local_file.h"

#include "platform/socket_system.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <vector>

namespace local_file {
namespace {

// Bytes read from the file per send: what a socket's send buffer takes in one call or so.
constexpr qint64 SendBytes = 256 << 10;

// The errno code of the system's last error, for the few that the transfer words differently.
int fromSystemError(DWORD code) {
    switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    default:
        return EIO;
    }
}

const wchar_t* wide(const QString& path) {
    return reinterpret_cast<const wchar_t*>(path.utf16());
}

} // namespace

int lastError() {
    return errno;
}

QString errorText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

void allowFileSizeErrors() {} // Windows has no such signal

int openForReading(const QString& path) {
    return ::_wopen(wide(path), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

// FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than what it names; a link is refused.
int openPart(const QString& path) {
    const HANDLE handle =
        ::CreateFileW(wide(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = fromSystemError(::GetLastError());
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
        ::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        errno = EINVAL;
        return -1;
    }
    const int file = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (file < 0)
        ::CloseHandle(handle);
    return file;
}

qint64 size(int file) {
    return ::_filelengthi64(file);
}

bool truncate(int file) {
    return ::_chsize_s(file, 0) == 0;
}

// One thread reads each descriptor: moving its position and putting it back is as good as pread.
ssize_t readAt(int file, char* buffer, qint64 size, qint64 offset) {
    const qint64 at = ::_telli64(file);
    if (at < 0 || ::_lseeki64(file, offset, SEEK_SET) != offset)
        return -1;
    const int n = ::_read(file, buffer, unsigned(std::min<qint64>(size, INT_MAX)));
    ::_lseeki64(file, at, SEEK_SET);
    return n;
}

bool seek(int file, qint64 offset) {
    return ::_lseeki64(file, offset, SEEK_SET) == offset;
}

ssize_t write(int file, const char* bytes, qint64 size) {
    return ::_write(file, bytes, unsigned(std::min<qint64>(size, INT_MAX)));
}

void close(int file) {
    ::_close(file);
}

void remove(const QString& path) {
    ::DeleteFileW(wide(path));
}

// Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
Rename renameWithoutReplacing(const QString& from, const QString& to) {
    if (::MoveFileExW(wide(from), wide(to), 0))
        return Rename::Done;
    errno = fromSystemError(::GetLastError());
    return errno == EEXIST ? Rename::Taken : Rename::Failed;
}

// What the socket does not take is read again on the next call.
ssize_t sendToSocket(int socket, int file, qint64& position, qint64 count) {
    thread_local std::vector<char> buffer(SendBytes);
    const ssize_t read = readAt(file, buffer.data(), std::min(count, SendBytes), position);
    if (read <= 0) {
        if (read < 0)
            ::WSASetLastError(0); // not a socket's error: the fetch ends
        return read < 0 ? -1 : 0;
    }
    const ssize_t sent = socket_system::send(socket, buffer.data(), std::size_t(read));
    if (sent > 0)
        position += sent;
    return sent;
}

} // namespace local_file
