/*
 * Looks for plug-ins to start and builds the controller with the objects it needs into one bundle,
 * returned as an opaque shared pointer. Releasing the last copy stops everything, users before the
 * things they use.
 */
#include "program/ProgramPluginHost.h"

#include "core/Log.h"
#include "plugins/PluginFolder.h"
#include "plugins/ReceiverPluginController.h"
#include "plugins/ReceiverPluginManagerServantFactory.h"
#include "program/ProgramPluginDirector.h"

#include <Ice/Communicator.h>

#include <boost/make_shared.hpp>

namespace Receiver {

namespace {

// The running plug-in host, stopped in order when released.
struct RunningPlugins
{
    // This body runs before the members are destroyed, so the director's view, which the factory
    // was given as a raw pointer, still exists while destroy() waits.
    ~RunningPlugins()
    {
        controller.reset();
        factory.reset();
        // Waits for the plug-ins' calls still running; those waiting for the
        // GUI thread give up once shutdown has begun.
        if (communicator) {
            // An exception leaving a destructor would end the program, so a failure is only
            // logged.
            try {
                communicator->destroy();
            } catch (const std::exception& e) {
                QX_LOG_ERROR("ProgramPluginHost: destroying the plugin communicator failed: " << e.what());
            }
        }
    }

    Ice::CommunicatorPtr communicator;
    std::unique_ptr<ProgramPluginDirector> director;
    boost::shared_ptr<ReceiverPluginManagerServantFactory> factory;
    std::unique_ptr<ReceiverPluginController> controller;
};

} // namespace

bool ProgramPluginHost::hasPlugins(const std::string& folder)
{
    const std::string root = KvrPlugin::PluginFolder::resolve(folder);
    const std::string iceFolder = KvrPlugin::PluginController::subfolder(root, "ice");
    const std::string comFolder = KvrPlugin::PluginController::subfolder(root, "com");
    // One program or one library is enough; the libraries are not listed once a program is found.
    if (!KvrPlugin::PluginFolder::listPrograms(iceFolder).empty() ||
        !KvrPlugin::PluginFolder::listLibraries(comFolder).empty())
        return true;
    QX_LOG_DEBUG("ProgramPluginHost::hasPlugins: no plugins in " << iceFolder << " or " << comFolder);
    return false;
}

std::shared_ptr<void> ProgramPluginHost::startController(UIDirector* director, const std::string& folder,
                                                         int startupTimeoutMs,
                                                         const Ice::CommunicatorPtr& communicator)
{
    const std::string root = KvrPlugin::PluginFolder::resolve(folder);
    auto running = std::make_shared<RunningPlugins>();
    // The bundle takes the communicator first: if a later step throws, its destructor still
    // destroys the communicator and whatever was already built.
    running->communicator = communicator;
    running->director.reset(new ProgramPluginDirector(director));
    running->factory =
        boost::make_shared<ReceiverPluginManagerServantFactory>(running->director.get(), startupTimeoutMs);
    running->controller.reset(
        new ReceiverPluginController(root, startupTimeoutMs, running->factory, communicator));
    // The shared pointer remembers how to delete the bundle, so the caller can release it without
    // knowing its type.
    return running;
}

} // namespace Receiver
