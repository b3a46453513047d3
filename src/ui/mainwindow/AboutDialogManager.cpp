#include "ui/mainwindow/AboutDialogManager.h"

namespace Receiver {

AboutDialogManager::AboutDialogManager(QWidget* parent, const char* name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setObjectName(QString::fromLatin1(name ? name : ""));
    setModal(modal);
}

AboutDialogManager::~AboutDialogManager() = default;

void AboutDialogManager::slotDisplayLicense()
{
}

} // namespace Receiver
