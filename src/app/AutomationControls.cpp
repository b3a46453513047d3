#include "app/AutomationControls.h"

#include "app/NullAutomationControls.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace Receiver {

namespace {

struct CurrentServer
{
    std::mutex mutex;
    // Shared with the callers of pin(): a server replaced or destroyed while
    // a client thread still works with it goes when that thread lets go.
    std::shared_ptr<AutomationControls> server{new NullAutomationControls()};
    std::atomic<bool> started{false};
};

CurrentServer& currentServer()
{
    static CurrentServer current;
    return current;
}

} // namespace

AutomationControls::~AutomationControls() = default;

AutomationControls* AutomationControls::instance()
{
    CurrentServer& current = currentServer();
    std::lock_guard<std::mutex> lock(current.mutex);
    return current.server.get();
}

std::shared_ptr<AutomationControls> AutomationControls::pin()
{
    CurrentServer& current = currentServer();
    std::lock_guard<std::mutex> lock(current.mutex);
    return current.server;
}

void AutomationControls::setInstance(AutomationControls* server)
{
    std::shared_ptr<AutomationControls> previous;
    {
        CurrentServer& current = currentServer();
        std::lock_guard<std::mutex> lock(current.mutex);
        previous = std::move(current.server);
        current.server.reset(server);
        current.started.store(false);
    }
    // Released outside the lock: a server's destructor may ask for instance().
}

void AutomationControls::destroyInstance()
{
    setInstance(nullptr);
}

void AutomationControls::releaseCurrentStartWait()
{
    if (const std::shared_ptr<AutomationControls> server = pin())
        server->releaseStartWait();
}

bool AutomationControls::isStarted()
{
    return currentServer().started.load();
}

void AutomationControls::setStarted(bool started)
{
    currentServer().started.store(started);
}

} // namespace Receiver
