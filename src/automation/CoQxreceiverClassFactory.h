#pragma once
// The class object of the automation server class: makes one application
// object (ICoQxreceiverApp) per request, for the UI director of the running
// application. ComAutomationControls registers it, suspended and for a
// single use, once the application's director exists.
//
// The application object itself is made by the creator the factory is given:
// it returns a new object with no reference yet, made for the director and
// joined to the application's exit signal (when there is an application);
// it throws std::bad_alloc when memory runs out and anything else for other
// failures.
#include "automation/CoQxreceiverTypeInfo.h"
#include "automation/CoQxreceiverUnknownTemplate.h"
#include "platform/ComClassFactory.h"

#include <atomic>
#include <functional>

namespace Receiver {

class IAutomationDirector;
class IReceiverApplication;

class CoQxreceiverClassFactory : public CoQxreceiverUnknownTemplate<IClassFactory>
{
public:
    using Creator = std::function<ICoQxreceiverApp*(IAutomationDirector* director, IReceiverApplication* application)>;

    // Forgets the process-wide application (setApplication gives it again).
    explicit CoQxreceiverClassFactory(Creator creator);
    ~CoQxreceiverClassFactory() override;

    // CLASS_E_NOAGGREGATION for an outer object; CLASS_E_CLASSNOTAVAILABLE
    // before the factory has a director; E_FAIL when the new object does not
    // answer riid (the object is destroyed again) or its making failed;
    // E_OUTOFMEMORY when memory ran out. *object is null on every failure.
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    // Adds to (true) or takes back from (false) the server-process count; the
    // last one taken back stops the receiver (releaseServerProcess). S_OK.
    HRESULT LockServer(BOOL lock) override;

    // The application whose stop() ends the receiver (stopApplication), for
    // the whole process; null forgets it.
    static void setApplication(IReceiverApplication* application);
    static IReceiverApplication* application();
    // The application the first time it is asked for after setApplication,
    // null afterwards: its stop is begun once.
    static IReceiverApplication* applicationToStop();
    void setUiDirector(IAutomationDirector* director);

private:
    const Creator m_creator;
    std::atomic<IAutomationDirector*> m_director{nullptr};
};

} // namespace Receiver
