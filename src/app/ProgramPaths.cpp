/*
 * Resolves folders through the /proc/self/exe link and Qt's standard locations, creating neither
 * folder.
 */
#include "app/ProgramPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Receiver {

std::string ProgramPaths::getProgramFolder()
{
    const QFileInfo program(QStringLiteral("/proc/self/exe"));
    // Following the link yields the real file, so /opt/app/bin/prog gives /opt/app/bin; the result
    // is empty if that file is gone.
    const QString target = program.canonicalFilePath();
    if (target.isEmpty())
        return std::string();
    return QFileInfo(target).absolutePath().toStdString();
}

std::string ProgramPaths::getUserConfigFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        return std::string();
    return QDir(base).filePath(QStringLiteral("Vexholm")).toStdString();
}

} // namespace Receiver
