#include "file_receiver.h"

#include "fetch_protocol.h"
#include "local_file.h"
#include "platform/socket_system.h"
#include "safe_file_name.h"

#include <QDir>
#include <QHostAddress>

namespace {

// Bytes read in one pass of the event loop at most, so that a fast link does not hold up the chat.
constexpr qint64 PassBytes = 16 << 20;
// Bytes the socket gathers before it wakes the receiver: one wake-up of the event loop for a
// quarter of a megabyte rather than for every 64 KiB segment of a fast link.
constexpr int WakeBytes = 256 << 10;
// Final names tried before the receiver gives up: " (2)" to " (999)".
constexpr int MaxNumberedNames = 999;

QString systemError(int code) {
    return local_file::errorText(code);
}

} // namespace

FileReceiver::FileReceiver(const file_offer::Offer& offer, const QString& folder)
    : offer(offer), folder(folder), name(safe_file_name::of(offer.name)),
      part(QDir(folder).filePath(name + QStringLiteral(".part"))) {
    clock.setInterval(1000);
    QObject::connect(&clock, &QTimer::timeout, [this] { tick(); });
}

FileReceiver::~FileReceiver() {
    closeConnection();
    closeFile();
}

void FileReceiver::start() {
    local_file::allowFileSizeErrors(); // a file size limit must give EFBIG, not end the program
    if (!openPart())
        return;
    nextAddress = 0;
    clock.start();
    connectNext();
}

// NAME.part never follows a link: a file planted under that name cannot send the bytes elsewhere.
bool FileReceiver::openPart() {
    QDir().mkpath(folder);
    file = local_file::openPart(part);
    have = file < 0 ? -1 : local_file::size(file);
    if (have < 0) {
        fail(QStringLiteral("ディスクに書き込めません (%1)").arg(systemError(local_file::lastError())));
        return false;
    }
    if (have > offer.bytes) { // not a beginning of this file: start again
        have = 0;
        if (!local_file::truncate(file)) {
            fail(QStringLiteral("ディスクに書き込めません (%1)").arg(systemError(local_file::lastError())));
            return false;
        }
    }
    // What is there already enters the hash first.
    for (qint64 done = 0; done < have;) {
        const ssize_t n = local_file::readAt(file, hash.piece(),
                                             std::min<qint64>(HashWorker::PieceBytes, have - done), done);
        if (n <= 0) {
            fail(QStringLiteral("ディスクに書き込めません (%1)").arg(systemError(local_file::lastError())));
            return false;
        }
        hash.commit(0, n);
        done += n;
    }
    local_file::seek(file, have);
    return true;
}

void FileReceiver::connectNext() {
    closeConnection();
    if (nextAddress >= offer.addresses.size())
        return fail(QStringLiteral("送信元に接続できません"));
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(offer.port);
    target.sin_addr.s_addr =
        htonl(QHostAddress(QString::fromLatin1(offer.addresses[nextAddress++])).toIPv4Address());
    socket = socket_system::openStream();
    if (socket < 0)
        return fail(QStringLiteral("送信元に接続できません (%1)")
                        .arg(socket_system::errorDescription(socket_system::lastError())));
    if (::connect(socket, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0 &&
        socket_system::lastError() != socket_system::ConnectPending)
        return connectNext();
    state = State::Connecting;
    due = QDeadlineTimer(fetch_protocol::ConnectTime);
    socket_events::watch(socket, *this, false, true);
}

void FileReceiver::socketWritable() {
    if (state != State::Connecting)
        return;
    if (socket_system::connectResult(socket) != 0)
        return connectNext();
    sendRequest();
}

void FileReceiver::sendRequest() {
    const QByteArray request = fetch_protocol::requestLine(offer.token, have);
    // A fresh connection's send buffer takes a short line whole.
    if (socket_system::send(socket, request.constData(), size_t(request.size())) != request.size())
        return fail(QStringLiteral("送信元との接続が切れました"));
    state = State::Answer;
    due = QDeadlineTimer(fetch_protocol::IdleTime);
    socket_events::watch(socket, *this, true, false);
}

void FileReceiver::socketReadable() {
    qint64 passed = 0;
    const qint64 before = have;
    while ((state == State::Answer || state == State::Content) && passed < PassBytes) {
        // Read straight into the hash's next piece: the bytes are copied once, by the kernel.
        char* piece = hash.piece();
        const ssize_t n = socket_system::receive(socket, piece, size_t(HashWorker::PieceBytes));
        if (n < 0 && (socket_system::wouldBlock(socket_system::lastError()) ||
                      socket_system::lastError() == socket_system::Interrupted))
            break;
        if (n <= 0) {
            if (state == State::Content && have == offer.bytes)
                return finish();
            return fail(QStringLiteral("送信元との接続が切れました"));
        }
        passed += n;
        due = QDeadlineTimer(fetch_protocol::IdleTime);
        QByteArrayView bytes(piece, n);
        if (state == State::Answer && !takeAnswerFrom(bytes))
            continue;
        if (!store(piece, bytes))
            return;
    }
    if (have > before && state == State::Content) {
        wakeFor(offer.bytes - have);
        if (onProgress)
            onProgress(have);
    }
}

// Gathers the answer line; true when it is complete and good, bytes then holding what follows it.
bool FileReceiver::takeAnswerFrom(QByteArrayView& bytes) {
    const qsizetype room = fetch_protocol::MaxAnswerLine - answer.size();
    const qsizetype lineEnd = bytes.first(std::min(room, bytes.size())).indexOf('\n');
    if (lineEnd < 0) {
        if (bytes.size() >= room)
            fail(QStringLiteral("送信元の答えが正しくありません"));
        answer.append(bytes);
        return false;
    }
    answer.append(bytes.first(lineEnd));
    bytes = bytes.sliced(lineEnd + 1);
    return takeAnswer();
}

bool FileReceiver::takeAnswer() {
    const QByteArray line = answer;
    const auto bytes = fetch_protocol::parseOk(line);
    if (!bytes) {
        fail(line.startsWith("NO ") ? QStringLiteral("送信元が断りました (%1)").arg(QString::fromLatin1(line))
                                    : QStringLiteral("送信元の答えが正しくありません"));
        return false;
    }
    if (*bytes != offer.bytes - have) {
        fail(QStringLiteral("送信元の答えが正しくありません"));
        return false;
    }
    state = State::Content;
    wakeFor(offer.bytes - have);
    return true;
}

// Near the end fewer bytes than WakeBytes are to come: the socket must wake for each again.
void FileReceiver::wakeFor(qint64 remaining) {
    const int bytes = remaining > WakeBytes ? WakeBytes : 1;
    if (bytes != wakeBytes && socket_system::wakeAfter(socket, bytes))
        wakeBytes = bytes;
}

// Writes what the offer has room for, and hands it, in its piece, to the hash.
bool FileReceiver::store(const char* piece, QByteArrayView bytes) {
    const qint64 room = offer.bytes - have;
    const QByteArrayView kept = bytes.first(std::min<qint64>(bytes.size(), room));
    for (qsizetype written = 0; written < kept.size();) {
        const ssize_t n = local_file::write(file, kept.data() + written, kept.size() - written);
        if (n < 0 && local_file::lastError() == EINTR)
            continue;
        if (n <= 0) {
            fail(QStringLiteral("ディスクに書き込めません (%1)")
                     .arg(systemError(n < 0 ? local_file::lastError() : local_file::DiskFull)));
            return false;
        }
        written += n;
        have += n;
    }
    hash.commit(kept.data() - piece, kept.size());
    if (bytes.size() > room) {
        fail(QStringLiteral("申し出より多いデータが届きました"));
        return false;
    }
    return true;
}

void FileReceiver::finish() {
    closeConnection();
    closeFile(); // Windows renames and removes no file that is open
    if (hash.hexResult() != offer.sha256) {
        local_file::remove(part); // known to be wrong: a resume would repeat the fault
        return fail(QStringLiteral("内容が申し出と一致しません (SHA-256)"));
    }
    // The final name replaces nothing: the rename fails when the name is taken, and the next is tried.
    for (int n = 1; n <= MaxNumberedNames; ++n) {
        const QString target = QDir(folder).filePath(safe_file_name::numbered(name, n));
        const auto renamed = local_file::renameWithoutReplacing(part, target);
        if (renamed == local_file::Rename::Done) {
            state = State::Ended;
            clock.stop();
            if (onDone)
                onDone(target);
            return;
        }
        if (renamed == local_file::Rename::Failed)
            return fail(
                QStringLiteral("ディスクに書き込めません (%1)").arg(systemError(local_file::lastError())));
    }
    fail(QStringLiteral("ディスクに書き込めません (%1)").arg(systemError(local_file::NameTaken)));
}

void FileReceiver::cancel() {
    if (state == State::Ended)
        return;
    closeConnection();
    closeFile();
    state = State::Ended;
    clock.stop();
    local_file::remove(part);
}

// The one way a failing fetch ends; NAME.part stays for a resume.
void FileReceiver::fail(const QString& reason) {
    if (state == State::Ended)
        return;
    closeConnection();
    state = State::Ended;
    clock.stop();
    if (onFailed)
        onFailed(reason);
}

void FileReceiver::closeConnection() {
    if (socket < 0)
        return;
    socket_events::forget(socket);
    socket_system::close(socket);
    socket = -1;
}

void FileReceiver::closeFile() {
    if (file >= 0)
        local_file::close(file);
    file = -1;
}

void FileReceiver::tick() {
    // Where the system may not tell the end of a failed attempt (socket_system::AttemptCheckMs),
    // the attempt's error is looked at on each tick.
    if (socket_system::AttemptCheckMs > 0 && state == State::Connecting &&
        socket_system::connectResult(socket) != 0)
        return connectNext();
    if (!due.hasExpired())
        return;
    if (state == State::Connecting)
        return connectNext();
    if (state == State::Content && have == offer.bytes) // all is here; the sender only kept the line open
        return finish();
    if (state == State::Answer || state == State::Content)
        fail(QStringLiteral("応答がありません"));
}
