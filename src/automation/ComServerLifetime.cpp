/*
 * Ties the receiver's life to the server-process count: releaseServerProcess passes a count of
 * zero on to stopApplication, which frees the start-up wait and then stops the application.
 */
#include "automation/ComServerLifetime.h"

#include "app/AutomationControls.h"
#include "app/IReceiverApplication.h"
#include "automation/CoQxreceiverClassFactory.h"
#include "core/Log.h"
#include "platform/ComServerProcess.h"

namespace Receiver {

ULONG releaseServerProcess()
{
    const ULONG left = CoReleaseServerProcess();
    if (left == 0)
        stopApplication();
    return left;
}

void stopApplication()
{
    IReceiverApplication* application = CoQxreceiverClassFactory::applicationToStop();
    if (!application)
        return;
    QX_LOG_DEBUG("stopApplication: the automation client let go of the receiver");
    // Comes before stop(), which a GUI thread still blocked in the wait could not carry out.
    AutomationControls::releaseCurrentStartWait();
    application->stop();
}

} // namespace Receiver
