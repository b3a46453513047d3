/*
 * Supplies the adapter with the built-in template on construction and fills the window's page
 * stack in createPages. The window is known here just as a QWidget: containers are found through
 * the stack's object name and a position. The pages share one key filter and are collected in
 * m_pages in menu order.
 */
#include "configurator/ReceiverFactory.h"

#include "configurator/AudioPage.h"
#include "configurator/GeneralPage.h"
#include "configurator/HotkeysPage.h"
#include "configurator/KvTarvoPage.h"
#include "configurator/LoggingPage.h"
#include "configurator/NetworkPage.h"
#include "configurator/PropertyAdapter.h"
#include "configurator/ReceiverImagePage.h"
#include "configurator/USBPage.h"
#include "ui/AbstractQuasiLineEdit.h"

#include <QLoggingCategory>
#include <QStackedWidget>

namespace ConfigApp {

namespace {

Q_LOGGING_CATEGORY(receiverFactoryLog, "qx.configurator.factory")

enum ReceiverPageIndex {
    // These values are positions in the stack and repeat ReceiverConfigMainWindow::PageIndex;
    // reordering one means reordering the other.
    GeneralIndex,
    ImageIndex,
    AudioIndex,
    NetworkIndex,
    KvTarvoIndex,
    UsbIndex,
    HotkeysIndex,
    LoggingIndex
};

} // namespace

const char* const ReceiverFactory::kKeyFilter = "Qxreceiver";
const char* const ReceiverFactory::kTemplatePath = ":/config/receiverConfig";
const char* const ReceiverFactory::kPageListName = "pageList";

// The adapter must not be null, as it is used at once. Setting the template here has it in place
// before the pages are created.
ReceiverFactory::ReceiverFactory(QWidget* mainWindow, PropertyAdapter* adapter,
                                 SequenceEditorMaker makeSequenceEditor)
    : IUIFactory(mainWindow, adapter), m_makeSequenceEditor(std::move(makeSequenceEditor))
{
    const QByteArray text = readTextFile(QString::fromLatin1(kTemplatePath));
    adapter->setTemplate(text.toStdString());
}

// Null stands both for a window without the stack and for an index the stack does not have, so
// callers need one test.
QWidget* ReceiverFactory::container(int index) const
{
    const auto* pageList = mainWindow()->findChild<QStackedWidget*>(QString::fromLatin1(kPageListName));
    return pageList ? pageList->widget(index) : nullptr;
}

void ReceiverFactory::createPages()
{
    // The containers are checked before the first page is made, so a mismatch leaves no pages
    // instead of some. A stack of seven widgets fails at index 7 and nothing is created.
    for (int index = 0; index < kPageCount; ++index) {
        if (!container(index)) {
            qCCritical(receiverFactoryLog).noquote()
                << "Settings editor: the main window has no container for page" << index << "in"
                << kPageListName;
            return;
        }
    }
    const QString filter = QString::fromLatin1(kKeyFilter);
    m_pages.append(new GeneralPage(container(GeneralIndex), filter));
    m_pages.append(new ReceiverImagePage(container(ImageIndex), filter));
    m_pages.append(new AudioPage(container(AudioIndex), filter));
    m_pages.append(new NetworkPage(container(NetworkIndex), filter));
    m_pages.append(new KvTarvoPage(container(KvTarvoIndex), filter));
    m_pages.append(new USBPage(container(UsbIndex), filter));
    // Calling an empty std::function would throw, hence the test; the page then gets null for its
    // editor.
    m_pages.append(new HotkeysPage(container(HotkeysIndex), filter,
                                   m_makeSequenceEditor ? m_makeSequenceEditor() : nullptr));
    m_pages.append(new LoggingPage(container(LoggingIndex), filter));
}

} // namespace ConfigApp

#include "moc_ReceiverFactory.cpp"
