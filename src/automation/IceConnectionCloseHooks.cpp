#include "automation/IceConnectionCloseHooks.h"

#include "core/Log.h"

#include <Ice/LocalException.h>

#include <map>
#include <mutex>
#include <vector>

namespace KvrQxreceiver {

namespace {

// The hooks of every open connection that has any. A connection is a key
// until its close call-back has run; Ice keeps the connection object alive
// until then, so its address is not reused meanwhile.
struct Registry
{
    std::mutex mutex;
    std::map<const Ice::Connection*, std::vector<IceConnectionCloseHooks::Hook>> hooks;
};

Registry& registry()
{
    // Never destroyed: a connection may close while the program exits.
    static Registry* const instance = new Registry;
    return *instance;
}

void runHooksOf(const Ice::Connection* connection)
{
    std::vector<IceConnectionCloseHooks::Hook> hooks;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto found = r.hooks.find(connection);
        if (found == r.hooks.end())
            return;
        hooks.swap(found->second);
        r.hooks.erase(found);
    }
    for (const IceConnectionCloseHooks::Hook& hook : hooks) {
        try {
            hook();
        } catch (const std::exception& e) {
            QX_LOG_ERROR("IceConnectionCloseHooks: " << e.what());
        } catch (...) {
            QX_LOG_ERROR("IceConnectionCloseHooks: Unhandled exception!");
        }
    }
}

class RunHooksOnClose : public Ice::CloseCallback
{
public:
    void closed(const Ice::ConnectionPtr& connection) override { runHooksOf(connection.get()); }
};

} // namespace

void IceConnectionCloseHooks::add(const Ice::ConnectionPtr& connection, const Hook& hook)
{
    if (!connection || !hook)
        return;
    bool first = false;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        std::vector<Hook>& hooks = r.hooks[connection.get()];
        first = hooks.empty();
        hooks.push_back(hook);
    }
    if (!first)
        return;
    try {
        // On a closed connection Ice runs the call-back at once.
        connection->setCloseCallback(new RunHooksOnClose());
    } catch (const Ice::LocalException&) {
        runHooksOf(connection.get());
    }
}

} // namespace KvrQxreceiver
