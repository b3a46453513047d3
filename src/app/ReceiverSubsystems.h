#pragma once
// The program's own binding of the later subsystems for the application
// object: the Ice facade (Receiver::IceFacade::instance()). A subsystem the
// program does not hold yet is absent: no directory of Senders and no UI
// director are made, and an error code is only logged.
#include "app/IStartupSubsystems.h"

namespace Receiver {

class ReceiverSubsystems : public IStartupSubsystems
{
public:
    ReceiverSubsystems();
    ~ReceiverSubsystems() override;

    void setCommunicator(const Ice::CommunicatorPtr& communicator) override;
    void createRouterSession(const std::string& userName, const std::string& password) override;
    std::shared_ptr<IDirectory> createDirectory() override;
    std::shared_ptr<IUiDirector> createUiDirector(int senderCount, IReceiverApplication* application,
                                                  bool showSplashScreen) override;
    void reportError(int errorCode, bool synchronous) override;
};

} // namespace Receiver
