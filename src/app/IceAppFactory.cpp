/*
 * Keeps one owned factory for the process behind a mutex, and lets a plain IceAppFactory forward
 * create to it. The pointer from instance stays valid only until the next setInstance.
 */
#include "app/IceAppFactory.h"

#include <memory>
#include <mutex>

namespace KvrQxreceiver {

namespace {

struct InstalledFactory
{
    std::mutex mutex;
    std::unique_ptr<IceAppFactory> factory;
};

InstalledFactory& installedFactory()
{
    static InstalledFactory installed;
    return installed;
}

} // namespace

IceAppFactory::IceAppFactory() = default;

IceAppFactory::~IceAppFactory() = default;

IIceAppPtr IceAppFactory::create(const Ice::ObjectAdapterPtr& adapter,
                                 Receiver::IReceiverApplication* application)
{
    IceAppFactory* factory = instance();
    // The installed factory may use this base create itself; without the test against this it
    // would call itself endlessly.
    if (factory == nullptr || factory == this)
        return IIceAppPtr();
    return factory->create(adapter, application);
}

void IceAppFactory::setInstance(IceAppFactory* factory)
{
    // Declared before the lock and so destroyed after it: the old factory's destructor runs with
    // the mutex free.
    std::unique_ptr<IceAppFactory> previous;
    InstalledFactory& installed = installedFactory();
    std::lock_guard<std::mutex> lock(installed.mutex);
    previous = std::move(installed.factory);
    installed.factory.reset(factory);
}

IceAppFactory* IceAppFactory::instance()
{
    InstalledFactory& installed = installedFactory();
    std::lock_guard<std::mutex> lock(installed.mutex);
    return installed.factory.get();
}

} // namespace KvrQxreceiver
