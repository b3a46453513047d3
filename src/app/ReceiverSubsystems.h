#pragma once
// The program's own binding of the later subsystems for the application
// object: the Ice facade (Receiver::IceFacade::instance()) and the UI director
// the program hands in, and the error reporter it hands in (the window kit's
// error handler lies above this library), and the directory of Senders it
// hands in (the directories lie above this library too). A subsystem the
// program does not hand in is absent: without a directory maker no directory
// of Senders is made, and without an error reporter an error code is only
// logged.
#include "app/IStartupSubsystems.h"

#include <functional>

namespace Receiver {

class ReceiverSubsystems : public IStartupSubsystems
{
public:
    // Makes the UI director (entered in the object registry).
    using UiDirectorFactory =
        std::function<std::shared_ptr<IUiDirector>(int senderCount, IReceiverApplication* application, bool showSplash)>;

    // Shows an error code's message without a parent window; synchronous:
    // returns after the user has closed it.
    using ErrorReporter = std::function<void(int errorCode, bool synchronous)>;

    // Answers the process's directory of Senders for the command line, or
    // null when there is none.
    using DirectoryMaker = std::function<std::shared_ptr<IDirectory>()>;

    // Without a factory no UI director is made.
    explicit ReceiverSubsystems(UiDirectorFactory uiDirectorFactory = UiDirectorFactory(),
                                ErrorReporter errorReporter = ErrorReporter(),
                                DirectoryMaker directoryMaker = DirectoryMaker());
    ~ReceiverSubsystems() override;

    void setCommunicator(const Ice::CommunicatorPtr& communicator) override;
    void createRouterSession(const std::string& userName, const std::string& password) override;
    void endRouterSession() override;
    void releaseCommunicator() override;
    std::shared_ptr<IDirectory> createDirectory() override;
    std::shared_ptr<IUiDirector> createUiDirector(int senderCount, IReceiverApplication* application,
                                                  bool showSplashScreen) override;
    void reportError(int errorCode, bool synchronous) override;

private:
    UiDirectorFactory m_uiDirectorFactory;
    ErrorReporter m_errorReporter;
    DirectoryMaker m_directoryMaker;
};

} // namespace Receiver
