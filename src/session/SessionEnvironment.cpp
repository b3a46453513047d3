#include "session/SessionEnvironment.h"

#include "app/IceFacade.h"
#include "display/DisplayModel.h"
#include "session/NullMediaStreamSetup.h"
#include "session/ProxyContainer.h"
#include "session/ReceiverSecurityContext.h"
#include "session/SenderAuthenticationRunner.h"
#include "session/SessionIce.h"

#include <mutex>

namespace Receiver {

SessionEnvironment SessionEnvironment::fromIceFacade(DisplayModelSource displayModelOf)
{
    SessionEnvironment environment;
    IceFacade* facade = IceFacade::instance();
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
    if (environment.adapter)
        environment.communicator = environment.adapter->getCommunicator();
    environment.getIdOfSender = [facade](const std::string& host, int port) {
        return facade->getIdOfSender(host, static_cast<unsigned int>(port));
    };
    environment.media = std::make_shared<NullMediaStreamSetup>();
    environment.devices = KvrCore::IDeviceSessionFactory::instance();
    environment.makeAuthenticationRunner = [displayModelOf](ReceiverSession& session) {
        std::shared_ptr<DisplayModel> model = displayModelOf ? displayModelOf(session) : nullptr;
        if (!model)
            model = std::make_shared<DisplayModel>();
        return std::make_shared<SenderAuthenticationRunner>(session, std::move(model));
    };
    return environment;
}

} // namespace Receiver
