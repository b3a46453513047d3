/*
 * Supplies the product name, pictures and licence text through one shared object. The name is
 * built on the base class's, while each picture is read from disk once and handed out as a copy of
 * the stored pixmap. The licence text is not kept.
 */
#include "app/ReceiverProgramInfo.h"

#include "app/ProgramPaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>

namespace Receiver {

ReceiverProgramInfo* ReceiverProgramInfo::instance()
{
    // Made once, also when several threads ask at the same time, and kept
    // until the process ends.
    static ReceiverProgramInfo* const info = new ReceiverProgramInfo();
    return info;
}

ReceiverProgramInfo::ReceiverProgramInfo() = default;

ReceiverProgramInfo::~ReceiverProgramInfo() = default;

QString ReceiverProgramInfo::getName() const
{
    return ProgramInfo::getName() + QStringLiteral(" Receiver");
}

QPixmap ReceiverProgramInfo::loadPicture(const char* relativePath)
{
    QImage image;
    // A failed load leaves the image null, which becomes a null pixmap instead of an error.
    image.load(QCoreApplication::applicationDirPath() + QLatin1String(relativePath));
    return QPixmap::fromImage(image);
}

QPixmap ReceiverProgramInfo::getIcon()
{
    // A null pixmap is stored too, so a missing file is not tried again; only an exception leaves
    // the flag open for another attempt.
    std::call_once(m_iconOnce,
                   [this] { m_icon.reset(new QPixmap(loadPicture("/resources/icon16x16.png"))); });
    return *m_icon;
}

QPixmap ReceiverProgramInfo::getSplashPixmap()
{
    std::call_once(m_splashOnce,
                   [this] { m_splash.reset(new QPixmap(loadPicture("/resources/receiverSplash.png"))); });
    return *m_splash;
}

QString ReceiverProgramInfo::getLicenseText() const
{
    const std::string programFolder = ProgramPaths::getProgramFolder();
    // Without this check an empty folder would turn the path into "/LICENSE.txt" at the file
    // system root.
    if (programFolder.empty())
        return QString();
    QFile file(QString::fromStdString(programFolder) + QStringLiteral("/LICENSE.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace Receiver
