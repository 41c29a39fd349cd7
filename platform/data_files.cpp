#include "data_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace data_files {

QStringList folders() {
    const QDir program(QCoreApplication::applicationDirPath());
    // The programs of the build tree (the program, the tests) sit one folder below its top,
    // beside the data folder.
    return {program.path(), program.filePath(QStringLiteral("../data")),
            program.filePath(QStringLiteral(MIRURIN_INSTALLED_DATA))};
}

QString find(const QString& fileName) {
    for (const QString& folder : folders()) {
        const QFileInfo file(QDir(folder), fileName);
        if (file.isFile())
            return file.canonicalFilePath();
    }
    return {};
}

} // namespace data_files
