/*
 * Keeps the process-wide session factory behind a lock, starting with the refusing one, so that
 * installed() never returns null.
 */
#include "automation/ICoQxreceiverSessionFactory.h"

#include "automation/UnavailableCoQxreceiverSessionFactory.h"

#include <mutex>
#include <utility>

namespace Receiver {

namespace {

std::mutex g_installedLock;

std::shared_ptr<ICoQxreceiverSessionFactory>& installedFactory()
{
    // Made on first use, so it is ready even for a caller that runs during static initialization.
    static std::shared_ptr<ICoQxreceiverSessionFactory> factory =
        std::make_shared<UnavailableCoQxreceiverSessionFactory>();
    return factory;
}

} // namespace

ICoQxreceiverSessionFactory::~ICoQxreceiverSessionFactory() = default;

std::shared_ptr<ICoQxreceiverSessionFactory> ICoQxreceiverSessionFactory::installed()
{
    std::lock_guard<std::mutex> lock(g_installedLock);
    // The caller's copy keeps its factory alive even if another is installed meanwhile.
    return installedFactory();
}

void ICoQxreceiverSessionFactory::install(std::shared_ptr<ICoQxreceiverSessionFactory> factory)
{
    if (!factory)
        factory = std::make_shared<UnavailableCoQxreceiverSessionFactory>();
    std::lock_guard<std::mutex> lock(g_installedLock);
    // After the swap the parameter holds the old factory, which is let go only after the lock is
    // released.
    installedFactory().swap(factory);
}

} // namespace Receiver
