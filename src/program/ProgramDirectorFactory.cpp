#include "program/ProgramDirectorFactory.h"

#include "program/ProgramDeviceRedirection.h"
#include "program/ProgramDeviceSessionFactory.h"
#include "program/ProgramDirectorUi.h"
#include "program/ProgramDisplayWindows.h"
#include "program/ProgramInputSystems.h"
#include "program/ProgramPluginHost.h"
#include "program/ProgramSessionServices.h"
#include "core/ZindraRegistry.h"
#include "director/GuiErrorReporter.h"
#include "director/PromptObjectCredentialPrompts.h"
#include "director/SessionCommandFactory.h"
#include "devices/VolumeControl.h"
#include "director/SessionDeviceSubSessions.h"
#include "director/DirectorPropertyHandlers.h"
#include "director/UIDirector.h"
#include "session/IDeviceRedirection.h"
#include "session/IDeviceSessionFactory.h"
#include "app/StartupOptions.h"
#include "ui/directory/EsDirectory.h"

namespace Receiver {

std::shared_ptr<IUiDirector> ProgramDirectorFactory::create(int sessionCount, IReceiverApplication* application,
                                                            bool showSplash)
{
    // Before the first session: each session's device sessions come from here.
    KvrCore::IDeviceSessionFactory::setInstance(std::make_shared<ProgramDeviceSessionFactory>());
    auto redirection = std::make_shared<ProgramDeviceRedirection>();
    redirection->startSmartcardFilter();
    IDeviceRedirection::setInstance(redirection);
    UIDirectorParts parts;
    parts.errors = std::make_shared<GuiErrorReporter>();
    auto sessions = std::make_shared<ProgramSessionServices>(parts.errors);
    // Before the director makes the main window: the display windows' style
    // sheet becomes the application's here.
    auto windows = std::make_shared<ProgramDisplayWindows>(sessions);
    parts.sessions = sessions;
    parts.windows = windows;
    parts.ui = std::make_shared<ProgramDirectorUi>(windows.get());
    parts.commands = std::make_shared<SessionCommandFactory>();
    parts.input = std::make_shared<ProgramInputSystems>();
    parts.devices = std::make_shared<SessionDeviceSubSessions>(&Receiver::isAudioOutputDeviceAvailable);
    parts.prompts = std::make_shared<PromptObjectCredentialPrompts>();
    parts.plugins = std::make_shared<ProgramPluginHost>();
    parts.makeHandlers = [](UIDirector& director) { return std::make_shared<DirectorPropertyHandlers>(director); };
    // Connecting all without stored credentials renews the enterprise
    // directory's session, which asks for the password and stores them.
    if (StartupOptions::instance().useEnterpriseDirectory)
        parts.renewEnterpriseSession = []() { EsDirectory::instance()->invalidateProxy(); };
    std::shared_ptr<UIDirector> director = UIDirector::createInstance(sessionCount, nullptr, application, showSplash, parts);
    // The registry keeps the director too: the last holder outside it takes
    // it out, so it never outlives the application.
    return std::shared_ptr<IUiDirector>(director.get(), [director, redirection](IUiDirector*) mutable {
        Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
        if (registry->contains(UIDirector::zindraName()))
            registry->remove(UIDirector::zindraName());
        director.reset();
        // The devices go with the director's sessions.
        redirection->stopSmartcardFilter();
    });
}

} // namespace Receiver
