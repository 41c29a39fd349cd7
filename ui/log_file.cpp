#include "log_file.h"

#include "platform/app_error.h"

#include <QFile>

namespace log_file {

void write(const QString& path, const QByteArrayList& lines) {
    QFile file(path);
    const auto fail = [&] {
        throw AppError(QStringLiteral("%1 に書き込めません: %2").arg(path, file.errorString()));
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail();
    for (const QByteArray& line : lines)
        if (file.write(line) != line.size() || file.write("\r\n", 2) != 2)
            fail();
    // A full disk shows only when the buffered bytes go out.
    if (!file.flush())
        fail();
}

} // namespace log_file
