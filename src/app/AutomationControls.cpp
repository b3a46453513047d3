#include "app/AutomationControls.h"

#include "app/NullAutomationControls.h"

#include <memory>
#include <mutex>

namespace Receiver {

namespace {

struct CurrentServer
{
    std::mutex mutex;
    std::unique_ptr<AutomationControls> server{new NullAutomationControls()};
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

void AutomationControls::setInstance(AutomationControls* server)
{
    std::unique_ptr<AutomationControls> previous;
    {
        CurrentServer& current = currentServer();
        std::lock_guard<std::mutex> lock(current.mutex);
        previous = std::move(current.server);
        current.server.reset(server);
    }
    // Deleted outside the lock: a server's destructor may ask for instance().
}

void AutomationControls::destroyInstance()
{
    setInstance(nullptr);
}

} // namespace Receiver
