#pragma once
// Deactivates an object adapter and waits for it on a detached thread, so
// that the session that released the adapter does not wait.
#include <Ice/Ice.h>
#include <IceUtil/Thread.h>

namespace KvrCore {

class AdapterDeactivationThread : public IceUtil::Thread
{
public:
    explicit AdapterDeactivationThread(const Ice::ObjectAdapterPtr& adapter);
    void run() override;

private:
    Ice::ObjectAdapterPtr m_adapter;
};

} // namespace KvrCore
