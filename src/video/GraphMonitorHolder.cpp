#include "video/GraphMonitorHolder.h"

#include "core/Log.h"
#include "muvra/monitor/GuiThreadCall.h"
#include "muvra/monitor/Monitor.h"

#include <QCoreApplication>
#include <QTimer>

#include <exception>
#include <string>

namespace MediaStream {

namespace {

// How long a monitor without holders waits for a rebuilt pipeline's consumer.
const int kHandOverMs = 3000;

// Runs on the GUI thread: hides the monitor and deletes it with the last
// reference (the window thread is joined there).
void hideAndDelete(std::shared_ptr<MuvraMonitor::Monitor> monitor)
{
    if (!monitor)
        return;
    kvGraphics::GuiThreadCall::runLater([monitor]() mutable {
        try {
            monitor->show(false);
        } catch (...) {
        }
        monitor.reset();
    });
}

} // namespace

GraphMonitorHolder& GraphMonitorHolder::instance()
{
    static GraphMonitorHolder* holder = new GraphMonitorHolder;
    return *holder;
}

void GraphMonitorHolder::acquire()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_holders++ > 0 || m_monitor || m_creationPosted)
        return;
    m_creationPosted = true;
    kvGraphics::GuiThreadCall::runLater([this]() { create(); });
}

void GraphMonitorHolder::release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_holders == 0)
            return;
        if (--m_holders > 0)
            return;
    }
    // A rebuild destroys the old consumer before it starts the new one: the
    // window waits a moment on the GUI thread for a new holder to take it over.
    kvGraphics::GuiThreadCall::runLater([this]() {
        QTimer::singleShot(kHandOverMs, QCoreApplication::instance(), [this]() {
            std::shared_ptr<MuvraMonitor::Monitor> last;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_holders == 0)
                    last.swap(m_monitor);
            }
            hideAndDelete(std::move(last));
        });
    });
}

void GraphMonitorHolder::create()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_creationPosted = false;
        if (m_holders == 0 || m_monitor)
            return;
    }
    std::shared_ptr<MuvraMonitor::Monitor> made;
    try {
        made = std::make_shared<MuvraMonitor::Monitor>();
        made->show(true);
    } catch (const std::string& text) {
        QX_LOG_ERROR("MuvraMediaConsumer: no graph monitor - " << text);
        return;
    } catch (const char* text) {
        QX_LOG_ERROR("MuvraMediaConsumer: no graph monitor - " << text);
        return;
    } catch (const std::exception& e) {
        QX_LOG_ERROR("MuvraMediaConsumer: no graph monitor - " << e.what());
        return;
    }
    // The window thread draws on the application's X connection: the monitor
    // ends before the application does.
    if (!m_quitWatched) {
        m_quitWatched = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                         QCoreApplication::instance(), [this]() {
                             std::shared_ptr<MuvraMonitor::Monitor> last;
                             {
                                 std::lock_guard<std::mutex> lock(m_mutex);
                                 last.swap(m_monitor);
                             }
                             last.reset();
                         });
    }
    std::shared_ptr<MuvraMonitor::Monitor> unwanted;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Every holder let go while the window was being made.
        if (m_holders == 0)
            unwanted = made;
        else
            m_monitor = made;
    }
    hideAndDelete(std::move(unwanted));
}

std::shared_ptr<MuvraMonitor::Monitor> GraphMonitorHolder::monitor() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_monitor;
}

int GraphMonitorHolder::holders() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_holders;
}

} // namespace MediaStream
