/*
 * Stores the parent process id and, in automation mode, hands it to the owner's monitor thread.
 * The monitor itself remembers the id, so this handler keeps no state of its own.
 */
#include "director/handlers/ParentProcessIdHandler.h"

#include "app/PropertyAccessors.h"
#include "app/StartupOptions.h"
#include "core/Log.h"
#include "director/ParentProcessMonitorThread.h"
#include "director/UIDirector.h"

namespace Receiver {

ParentProcessIdHandler::ParentProcessIdHandler(UIDirector* owner) : UIDirectorHandlerInt(owner) {}

void ParentProcessIdHandler::updateDomain(int value)
{
    if (!StartupOptions::instance().automationMode)
        return;
    ParentProcessMonitorThread* monitor = m_owner->parentProcessMonitor();
    // Zero must not get through, because an id of 0 means "not set yet" in the test below.
    if (!monitor || value <= 0)
        return;
    const int current = monitor->getParentProcessId();
    if (current == 0) {
        // The id is set before the thread starts, so the thread has it from its first step.
        monitor->setParentProcessId(value);
        monitor->start();
    } else if (current == value) {
        QX_LOG_DEBUG(
            "ParentProcessIdHandler::updateDomain - ignoring duplicate request to set parent process id to: "
            << value);
    } else {
        QX_LOG_ERROR("ParentProcessIdHandler::updateDomain - parent process id has already been set to "
                     << current);
    }
}

void ParentProcessIdHandler::updateProperty(int value)
{
    setIntProperty(kKey, value);
}

} // namespace Receiver
