/*
 * Fills both factory roles of the Ice automation server and ends each request with a log line and
 * an exception. Neither method reads its arguments or returns, so callers never get a null object
 * pointer.
 */
#include "automation/UnavailableIceObjectFactory.h"

#include "core/Exception.h"
#include "core/Log.h"

namespace KvrQxreceiver {

UnavailableIceObjectFactory::UnavailableIceObjectFactory() = default;

UnavailableIceObjectFactory::~UnavailableIceObjectFactory() = default;

Ice::ObjectPtr UnavailableIceObjectFactory::createSession(const Ice::ObjectAdapterPtr& /*adapter*/,
                                                          Receiver::IAutomationDirector* /*director*/)
{
    // The log line names the method; the exception carries only the reason.
    QX_LOG_ERROR("UnavailableIceObjectFactory::createSession: no automation sessions in this program");
    throw Utilities::Exception("no automation sessions in this program");
}

Ice::ObjectPtr UnavailableIceObjectFactory::createControlPanel(Receiver::IAutomationDirector* /*director*/)
{
    QX_LOG_ERROR("UnavailableIceObjectFactory::createControlPanel: no automation control panel in this program");
    throw Utilities::Exception("no automation control panel in this program");
}

} // namespace KvrQxreceiver
