// What an offered name becomes on the receiver's disk: a plain name inside the chosen folder,
// whatever the sender wrote (docs/file-transfer.md, "Safe names").
#pragma once

#include <QString>

namespace safe_file_name {

// Bytes of UTF-8 a safe name keeps, leaving room for ".part" or " (999)" within 255.
constexpr int MaxBytes = 245;
// An extension longer than this is part of the name when a name is cut.
constexpr int MaxExtensionBytes = 16;

QString of(const QString& offered);
// The name with " (n)" before its extension, for n of 2 and more; the name itself for 1.
QString numbered(const QString& name, int n);

} // namespace safe_file_name
