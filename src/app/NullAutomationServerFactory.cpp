/*
 * Stands in where no automation server is built in. Its two kinds of refusal reach ProgramEntry
 * differently: the registration calls return false, which becomes exit status 1, while the create
 * calls throw, so no caller ever receives a null server.
 */
#include "app/NullAutomationServerFactory.h"

#include "core/Exception.h"
#include "core/Log.h"

namespace Receiver {

NullAutomationServerFactory::NullAutomationServerFactory() = default;

NullAutomationServerFactory::~NullAutomationServerFactory() = default;

bool NullAutomationServerFactory::registerComServer()
{
    QX_LOG_ERROR("NullAutomationServerFactory::registerComServer: no COM automation server in this program");
    return false;
}

bool NullAutomationServerFactory::unregisterComServer()
{
    QX_LOG_ERROR(
        "NullAutomationServerFactory::unregisterComServer: no COM automation server in this program");
    return false;
}

bool NullAutomationServerFactory::enterRegisteredComServerFolder()
{
    // False makes ProgramEntry leave with status 0 on -Embedding, before createComServer is tried.
    return false;
}

AutomationControls* NullAutomationServerFactory::createComServer()
{
    throw Utilities::Exception("No COM automation server in this program");
}

AutomationControls* NullAutomationServerFactory::createIceServer()
{
    throw Utilities::Exception("No Ice automation server in this program");
}

} // namespace Receiver
