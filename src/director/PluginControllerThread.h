#pragma once
// Runs the plug-in host with its own Ice communicator until stopped. With
// "Plugins.IsEnabled" false, or when the host cannot start (logged), the
// thread only waits for stop. The host starts under this thread's stop token
// (Utilities::StopToken): a stop asked while the plug-ins are being started
// ends their start, so that the thread ends soon.
#include <IceUtil/Monitor.h>
#include <IceUtil/Mutex.h>
#include <IceUtil/Thread.h>
#include <Ice/Properties.h>

#include <memory>

namespace Utilities {
class StopToken;
}

namespace Receiver {

class IPluginHost;
class UIDirector;

class PluginControllerThread : public IceUtil::Thread
{
public:
    PluginControllerThread(UIDirector* director, IPluginHost* host);
    ~PluginControllerThread() override;

    void run() override;
    // Ends the wait of run; before run reaches it, run ends at once there.
    virtual void stop();

    // The plug-in communicator's properties on a fresh property set.
    static void setCommunicatorProperties(const Ice::PropertiesPtr& properties);

private:
    UIDirector* const m_director;
    IPluginHost* const m_host;
    bool m_running = true;
    IceUtil::Monitor<IceUtil::Mutex> m_monitor;
    const std::shared_ptr<Utilities::StopToken> m_stop;
};

typedef IceUtil::Handle<PluginControllerThread> PluginControllerThreadPtr;

} // namespace Receiver
