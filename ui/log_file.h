// The log file: the log's lines written on request, for reading in any Windows or Linux editor.
#pragma once

#include <QByteArrayList>
#include <QString>

namespace log_file {

// Creates the file, or empties it when it exists, and writes every line followed by CR LF, in
// code page 932 as the lines are; nothing before or after. A file that cannot be written raises
// AppError; what was written until then stays.
void write(const QString& path, const QByteArrayList& lines);

} // namespace log_file
