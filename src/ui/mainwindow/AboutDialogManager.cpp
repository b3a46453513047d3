#include "ui/mainwindow/AboutDialogManager.h"

#include "app/ReceiverProgramInfo.h"
#include "ui/TextViewer.h"

#include "ui_AboutDialogManager.h"

#include <QHideEvent>
#include <QIcon>
#include <QTextEdit>

namespace Receiver {

AboutDialogManager::AboutDialogManager(QWidget* parent, const char* name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_form(new Ui::AboutDialog)
{
    setObjectName(QString::fromLatin1(name ? name : ""));
    setModal(modal);
    m_form->setupUi(this);

    ReceiverProgramInfo* info = ReceiverProgramInfo::instance();
    setWindowIcon(QIcon(info->getIcon()));
    // Name, version and build date on a line each, one empty line, then the
    // notices.
    const QString text = info->getName() + QStringLiteral("\n") + info->getVersion() + QStringLiteral("\n") +
                         tr("Build Date:") + QStringLiteral(" ") + info->getBuildDate() +
                         QStringLiteral("\n") + QStringLiteral("\n") + info->getNotice();
    m_form->aboutTextEdit->setPlainText(text);
    m_form->splash->setPixmap(info->getSplashPixmap());

    connect(m_form->licensePB, &QPushButton::clicked, this, &AboutDialogManager::slotDisplayLicense);
}

AboutDialogManager::~AboutDialogManager() = default;

void AboutDialogManager::slotDisplayLicense()
{
    if (!m_licenseViewer) {
        // The licence of the program's folder, whatever folder the program
        // was started from; an empty window when there is none.
        m_licenseViewer = new Utilities::TextViewer(this);
        m_licenseViewer->textEdit()->setPlainText(ReceiverProgramInfo::instance()->getLicenseText());
        m_licenseViewer->setWindowTitle(QStringLiteral("LICENSE.txt"));
        m_licenseViewer->resize(650, 500);
        m_licenseViewer->move(25, 25);
    }
    m_licenseViewer->show();
}

void AboutDialogManager::hideEvent(QHideEvent* event)
{
    if (m_licenseViewer)
        m_licenseViewer->close();
    QDialog::hideEvent(event);
}

} // namespace Receiver

#include "moc_AboutDialogManager.cpp"
