/*
 * Builds the help and file viewers and names the help file, which sits at a fixed place below the
 * program's folder.
 */
#include "ui/HelpViewerFactory.h"

#include "app/ProgramPaths.h"
#include "ui/ChmViewer.h"
#include "ui/Win32HelpViewer.h"

#include <QDir>

#include <mutex>

namespace Utilities {

HelpViewerFactory* HelpViewerFactory::instance()
{
    static std::mutex mutex;
    static HelpViewerFactory* factory = nullptr;
    // The lock keeps two threads from both making the instance, which is not deleted here.
    std::lock_guard<std::mutex> lock(mutex);
    if (!factory)
        factory = new HelpViewerFactory();
    return factory;
}

HelpViewer* HelpViewerFactory::createHelpViewer() const
{
    // May be a local, as HelpViewer keeps a clone of it.
    const ChmViewer opener(ChmViewer::opener());
    return new Win32HelpViewer(helpFilePath(), opener);
}

FileViewer* HelpViewerFactory::createChmViewer(const QString& program) const
{
    return new ChmViewer(program);
}

QString HelpViewerFactory::helpFilePath()
{
    const QDir folder(QString::fromStdString(Receiver::ProgramPaths::getProgramFolder()));
    return folder.filePath(QStringLiteral("doc/html/en_ww/index.html"));
}

} // namespace Utilities
