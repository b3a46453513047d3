#pragma once
// The receiver's program information: the product name with " Receiver", the
// pictures of the window icon and the splash screen (loaded once from the
// program's "resources" folder), and the licence text.
//
//   Receiver::ReceiverProgramInfo::instance()->getVersion()
//
// Made on first use and kept until the process ends. The pictures need the Qt
// GUI application and are loaded on the GUI thread.
#include "app/ProgramInfo.h"

#include <QPixmap>

#include <memory>
#include <mutex>

namespace Receiver {

class ReceiverProgramInfo : public Utilities::ProgramInfo
{
public:
    static ReceiverProgramInfo* instance();

    ~ReceiverProgramInfo() override;

    QString getName() const override; // "Kv Qxview Receiver"

    // "<program folder>/resources/icon16x16.png"; an empty picture when the
    // file is missing or unreadable. Loaded on the first call, then kept.
    QPixmap getIcon();
    // "<program folder>/resources/receiverSplash.png", likewise.
    QPixmap getSplashPixmap();
    // The content of "LICENSE.txt" in the program's folder, read on every
    // call; empty when the file cannot be opened.
    QString getLicenseText() const;

private:
    ReceiverProgramInfo();

    static QPixmap loadPicture(const char* relativePath);

    std::once_flag m_iconOnce;
    std::once_flag m_splashOnce;
    std::unique_ptr<QPixmap> m_icon;
    std::unique_ptr<QPixmap> m_splash;
};

} // namespace Receiver
