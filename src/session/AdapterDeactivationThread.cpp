/*
 * Shuts the adapter down on this thread and logs an exception instead of letting it leave run.
 */
#include "session/AdapterDeactivationThread.h"

#include "app/IceExceptionText.h"
#include "core/Log.h"

namespace KvrCore {

AdapterDeactivationThread::AdapterDeactivationThread(const Ice::ObjectAdapterPtr& adapter) : m_adapter(adapter)
{
}

void AdapterDeactivationThread::run()
{
    try {
        m_adapter->deactivate();
        // deactivate only starts the shutdown; this call blocks until it has completed.
        m_adapter->waitForDeactivate();
    } catch (const IceUtil::Exception& e) {
        QX_LOG_DEBUG("AdapterDeactivationThread: " << Utilities::iceExceptionText(e));
    } catch (...) {
        QX_LOG_DEBUG("AdapterDeactivationThread: unknown exception");
    }
}

} // namespace KvrCore
