#include "plugins/ComFamilyCommandThread.h"

#include "core/Log.h"

#include <pthread.h>

#include <atomic>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace KvrPlugin {

namespace {

std::atomic<int>& familyThreadCounter()
{
    static std::atomic<int> counter{0};
    return counter;
}

// A command thread together with the handle of its thread, so that the
// last release can tell whether it runs on that thread.
class FamilyCommandThreadImpl : public Utilities::CommandThread
{
public:
    // The thread ends here, before the command thread's own destructor makes
    // this object a plain command thread under the feet of its running loop.
    ~FamilyCommandThreadImpl() override
    {
        try {
            stop();
            join();
        } catch (const std::exception& e) {
            QX_LOG_ERROR("ComFamilyCommandThread: " << e.what());
        }
    }

    void startThread()
    {
        const Handle handle = start();
        if (!handle)
            throw std::runtime_error("ComFamilyCommandThread: unable to start the command thread");
        m_handle.store(handle);
    }
    bool isCurrentThread() const { return pthread_equal(m_handle.load(), pthread_self()) != 0; }

private:
    std::atomic<Handle> m_handle{};
};

void deleteFamilyThread(Utilities::CommandThread* thread)
{
    delete thread;
    --familyThreadCounter();
}

} // namespace

std::shared_ptr<Utilities::CommandThread> ComFamilyCommandThread::start()
{
    auto* thread = new FamilyCommandThreadImpl;
    ++familyThreadCounter();
    std::shared_ptr<Utilities::CommandThread> shared(thread, &ComFamilyCommandThread::release);
    thread->startThread();
    return shared;
}

int ComFamilyCommandThread::liveThreads()
{
    return familyThreadCounter().load();
}

void ComFamilyCommandThread::release(Utilities::CommandThread* thread)
{
    thread->stop();
    const bool onOwnThread = static_cast<FamilyCommandThreadImpl*>(thread)->isCurrentThread();
    if (onOwnThread || thread->isBusy()) {
        try {
            std::thread(deleteFamilyThread, thread).detach();
            return;
        } catch (const std::system_error& e) {
            QX_LOG_ERROR("ComFamilyCommandThread::release: no helper thread: " << e.what());
        }
        if (onOwnThread) {
            // Joining here would wait for this very thread: leave it to end
            // by itself rather than hang.
            return;
        }
    }
    deleteFamilyThread(thread);
}

} // namespace KvrPlugin
