/*
 * Keeps the plug-in host alive on one thread: run starts it, sleeps on the monitor until stop
 * clears m_running, then tears everything down. A failed start is logged and leads to the same
 * wait, so the thread's lifetime does not depend on whether plug-ins work. Stop reaches run in two
 * ways, through the stop token during the start and through the monitor afterwards.
 */
#include "director/PluginControllerThread.h"

#include "app/IcePropertiesBuilder.h"
#include "app/PropertyAccessors.h"
#include "core/ComInitializer.h"
#include "core/Log.h"
#include "core/StopToken.h"
#include "director/IPluginHost.h"

#include <Ice/Initialize.h>
#include <Ice/Communicator.h>

#include <exception>
#include <memory>
#include <string>

namespace Receiver {

PluginControllerThread::PluginControllerThread(UIDirector* director, IPluginHost* host)
    : m_director(director), m_host(host), m_stop(std::make_shared<Utilities::StopToken>())
{
}

PluginControllerThread::~PluginControllerThread() = default;

void PluginControllerThread::setCommunicatorProperties(const Ice::PropertiesPtr& properties)
{
    properties->setProperty("Ice.ThreadPool.Client.Size", "10");
    properties->setProperty("Ice.ThreadPool.Server.Size", "10");
    IcePropertiesBuilder::setAnonymousLoopbackSsl(properties);
    // A plug-in may stay quiet for hours and keeps its registration while its
    // connection lasts: never close a plug-in connection as idle, and keep
    // it busy with heartbeats so a plug-in's own idle check leaves it open.
    for (const char* side : {"Ice.ACM.Client", "Ice.ACM.Server"}) {
        properties->setProperty(std::string(side) + ".Close", "0");
        properties->setProperty(std::string(side) + ".Heartbeat", "3");
    }
}

void PluginControllerThread::run()
{
    try {
        // Declared first, so it is destroyed last, after the controller and communicator.
        ComInitializer com;
        (void)com;
        Ice::CommunicatorPtr communicator;
        std::shared_ptr<void> controller;
        if (getBoolProperty("Plugins.IsEnabled") && m_host) {
            try {
                const std::string folder = getStringProperty("Plugins.Directory");
                const int timeout = getIntProperty("Plugins.StartupTimeout");
                if (m_host->hasPlugins(folder)) {
                    // Covers the start only; the scope ends before the wait below.
                    const Utilities::StopToken::Scope scope(m_stop);
                    Ice::InitializationData data;
                    data.properties = Ice::createProperties();
                    setCommunicatorProperties(data.properties);
                    // Assigned to the outer variable before the host starts: if startController
                    // throws, the communicator is still destroyed at the end.
                    communicator = Ice::initialize(data);
                    controller = m_host->startController(m_director, folder, timeout, communicator);
                }
            } catch (const std::exception& e) {
                QX_LOG_ERROR("PluginControllerThread::run(): unable to start plugin controller; exception: "
                             << e.what());
            } catch (...) {
                QX_LOG_ERROR("PluginControllerThread::run(): unable to start plugin controller; plugins have been "
                             "disabled");
            }
        }
        {
            IceUtil::Monitor<IceUtil::Mutex>::Lock lock(m_monitor);
            // The loop handles spurious wake-ups, and a stop that came earlier skips the wait
            // altogether.
            while (m_running)
                m_monitor.wait();
        }
        // The controller was started with this communicator, so it is released before the
        // communicator is destroyed.
        controller.reset();
        if (communicator) {
            try {
                communicator->destroy();
            } catch (...) {
            }
        }
    } catch (...) {
        QX_LOG_ERROR("PluginControllerThread::run(): unexpected exception");
    }
}

void PluginControllerThread::stop()
{
    // Requested before taking the monitor, to interrupt a start that is still in progress.
    m_stop->request();
    IceUtil::Monitor<IceUtil::Mutex>::Lock lock(m_monitor);
    // Changed under the monitor's lock, so run cannot miss the notification between its test and
    // its wait.
    m_running = false;
    m_monitor.notifyAll();
}

} // namespace Receiver
