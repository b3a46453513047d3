/*
 * Checks a browser program with the help viewer and shows on the settings page the program the
 * viewer ends up with. updateUi tries the given name first and, if no viewer is found for it, the
 * stored one; a missing help file is ignored throughout. slotBrowserNameUiHandler feeds updateUi
 * with the stored name.
 */
#include "director/handlers/BrowserNameHandler.h"

#include "app/PropertyAccessors.h"
#include "core/Log.h"
#include "director/ISettingsPanel.h"
#include "director/handlers/HandlerTargets.h"
#include "ui/FileNotFoundException.h"
#include "ui/FileViewer.h"
#include "ui/FileViewerNotFoundException.h"
#include "ui/HelpViewer.h"
#include "ui/HelpViewerFactory.h"

#include <memory>

namespace Receiver {

namespace {

constexpr int kNoHelpViewerCode = 25;
constexpr int kInvalidBrowserCode = 26;

void useBrowserProgram(Utilities::HelpViewer& help, const QString& program)
{
    const std::unique_ptr<Utilities::FileViewer> viewer(
        Utilities::HelpViewerFactory::instance()->createChmViewer(program));
    help.setFileViewer(*viewer);
}

} // namespace

BrowserNameHandler::BrowserNameHandler(UIDirector* owner) : UIDirectorHandlerString(owner) {}

void BrowserNameHandler::slotBrowserNameUiHandler()
{
    updateUi(getQStringProperty(kKey));
}

void BrowserNameHandler::updateUi(QString value)
{
    const std::unique_ptr<Utilities::HelpViewer> help(
        Utilities::HelpViewerFactory::instance()->createHelpViewer());
    useBrowserProgram(*help, value);
    try {
        help->check();
    } catch (const Utilities::FileNotFoundException&) {
        // The help file is missing: the program is still the one to show.
    } catch (const Utilities::FileViewerNotFoundException&) {
        // An empty name skips the fallback and both error reports; the page then shows whatever
        // program the viewer names.
        if (!value.isEmpty()) {
            QX_LOG_ERROR(
                "BrowserNameHandler::updateUi: invalid browser filename specified: " << value.toStdString());
            useBrowserProgram(*help, getQStringProperty(kKey));
            QX_LOG_ERROR("    using default browser: " << help->viewerProgram().toStdString());
            HandlerTargets::reportError(m_owner, kInvalidBrowserCode);
            // Code 26 has told that the given name failed; code 25 follows only if the stored name
            // fails as well. This check needs its own try, because the catch clauses beside this
            // one do not cover exceptions thrown here.
            try {
                help->check();
            } catch (const Utilities::FileViewerNotFoundException&) {
                QX_LOG_ERROR("    unable to determine suitable help viewer");
                HandlerTargets::reportError(m_owner, kNoHelpViewerCode);
            } catch (const Utilities::FileNotFoundException&) {
            }
        }
    }
    // Takes the viewer's program and not the value, so that a fallback becomes visible to the
    // user.
    if (ISettingsPanel* panel = HandlerTargets::panel(m_owner))
        panel->setBrowserName(help->viewerProgram());
}

void BrowserNameHandler::updateProperty(QString value)
{
    // Stored without a notification: the browser is shown again through
    // slotBrowserNameUiHandler.
    HandlerTargets::writeSilently(kKey, value);
}

} // namespace Receiver

#include "moc_BrowserNameHandler.cpp"
