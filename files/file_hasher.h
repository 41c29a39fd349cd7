// The SHA-256 of a file to be offered, taken a piece per pass of the event loop, so that the chat
// goes on while a large file is read.
#pragma once

#include "sha256.h"

#include <QFile>
#include <QTimer>
#include <functional>

class FileHasher {
public:
    explicit FileHasher(const QString& path);

    // The result comes through a callback, never inside start().
    void start();
    // The digest and the bytes it covers: what the offer states, read in one go.
    std::function<void(const QByteArray& sha256, qint64 bytes)> onDone;
    std::function<void(const QString& reason)> onFailed;

private:
    void hashPiece();

    QFile file;
    Sha256 hash;
    qint64 hashed = 0;
    QTimer pass;
};
