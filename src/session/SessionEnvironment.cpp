/*
 * Builds the environment that ties sessions to the process-wide Ice facade. fromIceFacade copies
 * the adapters and the communicator at once, and stores functions that run later: one asks a
 * Sender for its id, another makes a session's authentication runner. The display model is looked
 * up only when that runner is made, so a missing model fails there.
 */
#include "session/SessionEnvironment.h"

#include "app/IceFacade.h"
#include "core/Log.h"
#include "display/DisplayModel.h"
#include "session/NullMediaStreamSetup.h"
#include "session/ProxyContainer.h"
#include "session/ReceiverSecurityContext.h"
#include "session/ReceiverSession.h"
#include "session/SenderAuthenticationRunner.h"
#include "session/SessionIce.h"

#include <mutex>
#include <stdexcept>
#include <string>

namespace Receiver {

SessionEnvironment SessionEnvironment::fromIceFacade(DisplayModelSource displayModelOf)
{
    // Refused here, since an empty source would otherwise fail only when the first runner is made.
    if (!displayModelOf)
        throw std::invalid_argument(
            "SessionEnvironment::fromIceFacade: no source of the sessions' display models");
    SessionEnvironment environment;
    IceFacade* facade = IceFacade::instance();
    // The listener is added once per process, however many environments are made; it calls static
    // functions only, so it depends on no environment.
    static std::once_flag routerListeners;
    std::call_once(routerListeners, [facade] {
        facade->addRouterInUseListener([] {
            SecurityNS::ReceiverSecurityContext::setRouterInUse();
            KvrCore::SessionIce::setRouterInUse();
            ProxyContainer::setRouterInUse();
        });
    });
    environment.adapter = facade->getAdapter();
    environment.keloAdapter = facade->getKeloAdapter();
    // Without an adapter the communicator stays null.
    if (environment.adapter)
        environment.communicator = environment.adapter->getCommunicator();
    // Holds the facade by plain pointer, so the facade must outlive every copy of this function.
    environment.getIdOfSender = [facade](const std::string& host, int port, const ConnectionWatch& watch) {
        return facade->getIdOfSender(host, static_cast<unsigned int>(port), watch);
    };
    environment.media = std::make_shared<NullMediaStreamSetup>();
    environment.devices = KvrCore::IDeviceSessionFactory::instance();
    // The source is captured by value because the function is called after fromIceFacade has
    // returned.
    environment.makeAuthenticationRunner = [displayModelOf](ReceiverSession& session) {
        // The call-back servant draws into this model: it must be the one
        // the session's window shows and whose end of update asks for the
        // next image update, never one of its own.
        std::shared_ptr<DisplayModel> model = displayModelOf(session);
        if (!model) {
            const std::string message = "SessionEnvironment: session " +
                                        std::to_string(session.getSessionNumber()) + " has no display model";
            QX_LOG_ERROR(message);
            throw std::logic_error(message);
        }
        return std::make_shared<SenderAuthenticationRunner>(session, std::move(model));
    };
    return environment;
}

} // namespace Receiver
