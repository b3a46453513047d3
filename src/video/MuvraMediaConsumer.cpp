/*
 * Drives one Muvra graph through its first task: start, stop, pause and destroy all pass
 * tasks.front(), while the other tasks are only searched for renderer adapters. create registers
 * the consumer and then hands it the graph, start takes the monitor hold when the setting is on,
 * and the destructor gives back both. Muvra reports errors by throwing std::string, which start
 * and the destructor log rather than pass on.
 */
#include "video/MuvraMediaConsumer.h"

#include "app/PropertyAccessors.h"
#include "core/Log.h"
#include "muvra/Framework.h"
#include "muvra/Task.h"
#include "video/GraphMonitorHolder.h"
#include "video/VideoRendererAdapter.h"

namespace MediaStream {

namespace {

const char* const kStopped = "stopped";
const char* const kRendererPrefix = "vidrend";
const char* const kDisplayObserver = "DisplayModelAdapter";

// Compares the first seven characters, the length of the prefix: "vidrend0" matches, "video0" does
// not, and neither does a shorter name.
bool isRenderer(const Muvra::Task* task)
{
    return task->getName().compare(0, 7, kRendererPrefix) == 0;
}

} // namespace

std::shared_ptr<MuvraMediaConsumer> MuvraMediaConsumer::create(const std::vector<Muvra::Task*>& tasks,
                                                               int32_t sessionId)
{
    // A consumer refused by the registry leaves the graph to the caller.
    std::shared_ptr<MuvraMediaConsumer> consumer = createById(sessionId, new MuvraMediaConsumer(tasks));
    // Set only once createById has returned. If it throws, the flag is still false and the
    // destructor leaves the graph alone.
    consumer->m_ownsGraph = true;
    return consumer;
}

MuvraMediaConsumer::MuvraMediaConsumer(const std::vector<Muvra::Task*>& tasks) : tasks(tasks)
{
    QX_LOG_DEBUG("MuvraMediaConsumer::ctor");
}

MuvraMediaConsumer::~MuvraMediaConsumer()
{
    QX_LOG_DEBUG("MuvraMediaConsumer::dtor");
    if (m_holdsMonitor)
        GraphMonitorHolder::instance().release();
    if (tasks.empty() || !m_ownsGraph)
        return;
    try {
        Muvra::destroy(tasks.front());
    } catch (const std::string& text) {
        QX_LOG_ERROR("MuvraMediaConsumer::dtor - " << text);
    }
}

void MuvraMediaConsumer::start()
{
    QX_LOG_DEBUG("MuvraMediaConsumer::start");
    monitorEnabled = Receiver::getBoolProperty("IsMuvraMonitorEnabled");
    if (monitorEnabled) {
        QX_LOG_DEBUG("MuvraMediaConsumer::start - Muvra Monitor enabled");
        // One window for the process, made once on the GUI thread and kept
        // through pauses, restarts and rebuilds.
        if (!m_holdsMonitor) {
            m_holdsMonitor = true;
            GraphMonitorHolder::instance().acquire();
        }
    }
    if (tasks.empty())
        return;
    try {
        // A graph in another state is left as it is, so a second start while it runs does nothing.
        if (tasks.front()->getGraphState() == kStopped)
            Muvra::start(tasks.front(), &MuvraMediaConsumer::concludeCallback, "");
    } catch (const std::string& text) {
        QX_LOG_DEBUG("MuvraMediaConsumer::start: caught Muvra exception  - " << text);
    }
}

void MuvraMediaConsumer::stop()
{
    QX_LOG_DEBUG("MuvraMediaConsumer::stop");
    Muvra::stop(tasks.front());
}

// Makes the same Muvra call as stop; a later start resumes once the graph reports "stopped" again.
void MuvraMediaConsumer::pause()
{
    QX_LOG_DEBUG("MuvraMediaConsumer::pause");
    Muvra::stop(tasks.front());
}

void MuvraMediaConsumer::concludeCallback(bool error, const std::string& message)
{
    if (error)
        QX_LOG_ERROR("MuvraMediaConsumer::concludeCallback: error (" << message << ")");
    else
        QX_LOG_DEBUG("MuvraMediaConsumer::concludeCallback: Concluded normally");
}

void MuvraMediaConsumer::unregisterVideoRendererAdapter()
{
    QX_LOG_DEBUG("MuvraMediaConsumer::unregisterVideoRendererAdapter");
    for (Muvra::Task* task : tasks)
        if (isRenderer(task))
            if (auto* renderer = dynamic_cast<VideoRendererAdapter*>(task))
                renderer->unregisterObserver(kDisplayObserver);
}

// With several renderer adapters the last in task order decides, even when its answer is empty;
// without one the result is null.
std::shared_ptr<IVideoStreamObserver> MuvraMediaConsumer::getVideoRendererAdapterObserver()
{
    QX_LOG_DEBUG("MuvraMediaConsumer::getVideoRendererAdapterObserver");
    std::shared_ptr<IVideoStreamObserver> found;
    for (Muvra::Task* task : tasks)
        if (isRenderer(task))
            if (auto* renderer = dynamic_cast<VideoRendererAdapter*>(task))
                found = renderer->getObserver(kDisplayObserver);
    return found;
}

} // namespace MediaStream
