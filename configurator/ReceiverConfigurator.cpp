/*
 * Owns the editor's long-lived parts and brings them up in a fixed order. The adapter exists from
 * construction; start() tests that the file can be written before it creates the window, then
 * connects error reporting, lets the factory initialize, hands the dialogs to the pickers and
 * shows the window.
 */
#include "configurator/ReceiverConfigurator.h"

#include "configurator/ColorPicker.h"
#include "configurator/FilePicker.h"
#include "configurator/QuasiLineEditConfigApp.h"
#include "configurator/ReceiverConfigMainWindow.h"
#include "configurator/ReceiverFactory.h"
#include "configurator/ReceiverPropertyAdapter.h"
#include "configurator/StandardEditorDialogs.h"

#include <QApplication>
#include <QLoggingCategory>

namespace ConfigApp {

namespace {
Q_LOGGING_CATEGORY(configuratorLog, "qx.configurator")
}

const char* const ReceiverConfigurator::kNotWritableMessage =
    "Could not make changes to the config file.\n"
    "Consult the QXS user guide for details on how to get edit access to the config file.";

ReceiverConfigurator::ReceiverConfigurator(std::shared_ptr<EditorDialogs> dialogs, const std::string& fileName)
    : m_dialogs(dialogs ? std::move(dialogs) : std::make_shared<StandardEditorDialogs>()),
      m_adapter(std::make_unique<ReceiverPropertyAdapter>(fileName))
{
}

ReceiverConfigurator::~ReceiverConfigurator()
{
    // The pages go with the window, before the adapter they are bound to.
    m_window.reset();
}

bool ReceiverConfigurator::start()
{
    if (!m_adapter->checkWritable()) {
        qCWarning(configuratorLog).noquote() << kNotWritableMessage;
        m_dialogs->showMessage(QString::fromLatin1(kNotWritableMessage));
        return false;
    }
    m_window = std::make_unique<ReceiverConfigMainWindow>();
    m_window->setDialogs(m_dialogs);
    // Connected before the factory runs, so that errors raised during its initialization are shown
    // too. The direct connection makes a failed write reach the window while save() is still being
    // emitted, which is when the window records it.
    QObject::connect(m_adapter.get(), &IPropertyAdapter::error, m_window.get(),
                     &ReceiverConfigMainWindow::showErrorMessage, Qt::DirectConnection);
    // The lambda holds its own shared copy instead of this, so the dialogs live as long as the
    // maker does.
    const std::shared_ptr<EditorDialogs> dialogs = m_dialogs;
    m_factory = new ReceiverFactory(m_window.get(), m_adapter.get(), [dialogs]() {
        auto* editor = new QuasiLineEditConfigApp();
        editor->setDialogs(dialogs);
        return editor;
    });
    // The colour and file editors open their dialogs through the same
    // interface as the boxes.
    m_factory->initialize();
    // findChildren sees just the pickers that exist at this moment, so both loops must follow
    // initialize().
    for (ColorPicker* picker : m_window->findChildren<ColorPicker*>())
        picker->setDialogs(m_dialogs);
    for (FilePicker* picker : m_window->findChildren<FilePicker*>())
        picker->setDialogs(m_dialogs);
    m_window->show();
    return true;
}

int ReceiverConfigurator::exec()
{
    if (!start())
        return 0;
    // By default Qt leaves the loop when the last visible window closes, which is how Save and
    // Cancel end it.
    return QApplication::exec();
}

} // namespace ConfigApp
