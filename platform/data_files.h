// The program's data files (the beep, the help file): beside the program, in the build tree's
// data folder when the program runs from the build tree, or in the installed data folder.
#pragma once

#include <QString>
#include <QStringList>

namespace data_files {

// The folders searched, in order.
QStringList folders();

// The path of the first file of that name in those folders; empty when there is none.
QString find(const QString& fileName);

} // namespace data_files
