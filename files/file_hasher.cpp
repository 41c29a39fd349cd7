/*
 * Hashes a file on a zero-interval timer: start() opens it, and each timeout reads and adds one
 * piece until a read comes back empty.
 */
#include "file_hasher.h"

namespace {

// Bytes read per pass: a few milliseconds of work at the hash's speed.
constexpr qint64 PieceBytes = 8 << 20;

} // namespace

FileHasher::FileHasher(const QString& path) : file(path) {
    pass.setInterval(0);
    QObject::connect(&pass, &QTimer::timeout, [this] { hashPiece(); });
}

void FileHasher::start() {
    if (!file.open(QIODevice::ReadOnly)) {
        QTimer::singleShot(0, &pass, [this] {
            if (onFailed)
                onFailed(QStringLiteral("ファイルを読めません (%1)").arg(file.errorString()));
        });
        return;
    }
    pass.start();
}

void FileHasher::hashPiece() {
    const QByteArray piece = file.read(PieceBytes);
    if (!piece.isEmpty()) {
        hash.add(piece);
        hashed += piece.size();
        return;
    }
    pass.stop();
    // An empty read means the end or an error, and error() tells which. A 20 MiB file normally
    // takes four passes: 8, 8, 4 and the empty one.
    if (file.error() != QFileDevice::NoError) {
        if (onFailed)
            onFailed(QStringLiteral("ファイルを読めません (%1)").arg(file.errorString()));
        return;
    }
    if (onDone)
        onDone(hash.hexResult(), hashed);
}
