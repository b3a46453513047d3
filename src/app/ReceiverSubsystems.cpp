/*
 * Forwards the application object's start-up and teardown requests to two kinds of target.
 * Communicator and router session calls go to the process-wide IceFacade, while the directory, the
 * UI director and error display go through functions stored at construction. Those functions may
 * be empty, so each is tested before its call.
 */
#include "app/ReceiverSubsystems.h"

#include "app/IDirectory.h"
#include "app/IUiDirector.h"
#include "app/IceFacade.h"
#include "core/Log.h"

namespace Receiver {

ReceiverSubsystems::ReceiverSubsystems(UiDirectorFactory uiDirectorFactory, ErrorReporter errorReporter,
                                       DirectoryMaker directoryMaker)
    : m_uiDirectorFactory(std::move(uiDirectorFactory)), m_errorReporter(std::move(errorReporter)),
      m_directoryMaker(std::move(directoryMaker))
{
}

ReceiverSubsystems::~ReceiverSubsystems() = default;

void ReceiverSubsystems::setCommunicator(const Ice::CommunicatorPtr& communicator)
{
    IceFacade::instance()->setCommunicator(communicator);
}

void ReceiverSubsystems::createRouterSession(const std::string& userName, const std::string& password)
{
    IceFacade::instance()->createRouterSession(userName, password);
}

void ReceiverSubsystems::endRouterSession()
{
    IceFacade::instance()->endRouterSession();
}

void ReceiverSubsystems::releaseCommunicator()
{
    IceFacade::instance()->close();
}

std::shared_ptr<IDirectory> ReceiverSubsystems::createDirectory()
{
    // Calling an empty std::function would throw std::bad_function_call; null tells the caller
    // that there is no directory.
    if (!m_directoryMaker)
        return nullptr;
    return m_directoryMaker();
}

std::shared_ptr<IUiDirector> ReceiverSubsystems::createUiDirector(int senderCount, IReceiverApplication* application,
                                                                  bool showSplashScreen)
{
    if (!m_uiDirectorFactory)
        return nullptr;
    return m_uiDirectorFactory(senderCount, application, showSplashScreen);
}

void ReceiverSubsystems::reportError(int errorCode, bool synchronous)
{
    // Logged before the reporter runs, because a synchronous one returns only after the user has
    // closed the message.
    QX_LOG_ERROR("ReceiverSubsystems::reportError: error code " << errorCode);
    if (m_errorReporter)
        m_errorReporter(errorCode, synchronous);
}

} // namespace Receiver
