#pragma once
// Work to run when an Ice connection closes. Ice keeps a single close
// call-back per connection, so every part of the automation server that needs
// to know goes through here and none replaces another's:
//
//   KvrQxreceiver::IceConnectionCloseHooks::add(current.con, [weak] { ... });
//
// Each hook runs once, on an Ice thread, when the connection closes; at once
// (on an Ice thread) when it has closed already. A hook must not throw; what
// it throws is dropped.
#include <Ice/Connection.h>

#include <functional>

namespace KvrQxreceiver {

class IceConnectionCloseHooks
{
public:
    typedef std::function<void()> Hook;

    // Nothing for a null connection (a collocated call).
    static void add(const Ice::ConnectionPtr& connection, const Hook& hook);

    IceConnectionCloseHooks() = delete;
};

} // namespace KvrQxreceiver
