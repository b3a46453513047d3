/*
 * Makes application objects for automation clients and keeps the process-wide record of the
 * application to stop. CreateInstance passes the director and the application to the creator, then
 * asks the new object for the requested interface. The director belongs to one factory and is
 * atomic; the application sits in one record, guarded by a mutex, that all factories share.
 * Constructing a factory clears that record, so setApplication has to come after it, and
 * CreateInstance fails until setUiDirector has given a director.
 */
#include "automation/CoQxreceiverClassFactory.h"

#include "automation/ComServerLifetime.h"
#include "automation/CoQxreceiverException.h"
#include "core/Log.h"
#include "platform/ComPtr.h"
#include "platform/ComServerProcess.h"

#include <mutex>
#include <new>

namespace Receiver {

namespace {

// The pointer and the flag change together under the lock, so nobody sees a new application with
// the old flag.
struct ProcessApplication
{
    std::mutex lock;
    IReceiverApplication* application = nullptr;
    bool stopBegun = false;
};

ProcessApplication& processApplication()
{
    static ProcessApplication current;
    return current;
}

} // namespace

CoQxreceiverClassFactory::CoQxreceiverClassFactory(Creator creator)
    : CoQxreceiverUnknownTemplate<IClassFactory>(IID_IClassFactory), m_creator(std::move(creator))
{
    setApplication(nullptr);
}

CoQxreceiverClassFactory::~CoQxreceiverClassFactory() = default;

HRESULT CoQxreceiverClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    // Read once, so that the pointer tested is the pointer used even if setUiDirector stores
    // another meanwhile.
    IAutomationDirector* director = m_director.load();
    if (!director)
        return CLASS_E_CLASSNOTAVAILABLE;
    Platform::ComPtr<ICoQxreceiverApp> made;
    try {
        if (!m_creator)
            throw CoQxreceiverException("no application object to make");
        // This holder adds the first reference and QueryInterface a second; leaving the function
        // takes one back, so the client ends up with exactly one.
        made = Platform::ComPtr<ICoQxreceiverApp>(m_creator(director, application()));
        if (!made)
            throw CoQxreceiverException("the application object was not made");
        if (FAILED(made->QueryInterface(riid, object)) || !*object)
            throw CoQxreceiverException("QueryInterface failed!");
        return S_OK; // the client keeps the reference the query added
    } catch (const std::bad_alloc&) {
        QX_LOG_DEBUG("CoQxreceiverClassFactory::CreateInstance: Out of memory!");
        *object = nullptr;
        return E_OUTOFMEMORY;
    } catch (const CoQxreceiverException& e) {
        QX_LOG_DEBUG("CoQxreceiverClassFactory::CreateInstance: " << e.what());
    } catch (...) {
        QX_LOG_DEBUG("CoQxreceiverClassFactory::CreateInstance: Unhandled exception!");
    }
    *object = nullptr;
    return E_FAIL; // `made` gives back its reference: the object is gone
}

HRESULT CoQxreceiverClassFactory::LockServer(BOOL lock)
{
    if (lock)
        CoAddRefServerProcess();
    else
        releaseServerProcess();
    return S_OK;
}

void CoQxreceiverClassFactory::setApplication(IReceiverApplication* application)
{
    ProcessApplication& current = processApplication();
    std::lock_guard<std::mutex> guard(current.lock);
    current.application = application;
    current.stopBegun = false;
}

IReceiverApplication* CoQxreceiverClassFactory::application()
{
    ProcessApplication& current = processApplication();
    std::lock_guard<std::mutex> guard(current.lock);
    return current.application;
}

IReceiverApplication* CoQxreceiverClassFactory::applicationToStop()
{
    ProcessApplication& current = processApplication();
    std::lock_guard<std::mutex> guard(current.lock);
    // The first call returns the application and sets the flag; a second returns null until
    // setApplication clears the flag.
    if (!current.application || current.stopBegun)
        return nullptr;
    current.stopBegun = true;
    return current.application;
}

void CoQxreceiverClassFactory::setUiDirector(IAutomationDirector* director)
{
    m_director.store(director);
}

} // namespace Receiver
