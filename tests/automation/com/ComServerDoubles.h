/*
 * Lets tests drive the component server without a user interface or a real receiver, and read back
 * what it did. The director's calls do nothing; the application hands back the director it was
 * given. The counted object takes one server-process reference when made and gives it back when
 * destroyed, so its live count and the process count move together. The call-back interface does
 * not delete itself when its count falls.
 */
#pragma once
// Stand-ins for the component server's neighbours: an application that
// records its stop, a director with the automation interface, and an
// application object that counts its instances and holds the server-process
// count as the real one does.
#include "app/IAutomationDirector.h"
#include "app/IReceiverApplication.h"
#include "app/IUiDirector.h"
#include "automation/ComServerLifetime.h"
#include "automation/CoQxreceiverTypeInfo.h"
#include "automation/CoQxreceiverUnknownTemplate.h"
#include "platform/ComServerProcess.h"

#include <atomic>
#include <thread>

namespace QxTest {

// One object implements both interfaces, so a pointer to the one can be cast across to the other.
// createSession gives null, so no receiver session comes from here.
class AutomationDirectorDouble : public Receiver::IUiDirector, public Receiver::IAutomationDirector
{
public:
    void startPluginController() override {}
    void setHostnames(const std::vector<std::string>&) override {}
    void connectAll() override {}
    void disconnectAll() override {}
    void showMainWindow() override {}
    void activate() override {}
    void deactivate() override {}

    Receiver::IReceiverSession* createSession() override { return nullptr; }
    void connectToSender(Receiver::IReceiverSession*, const std::string&) override {}
    void destroySession(Receiver::IReceiverSession*) override {}
    void showControlPanel() override {}
    void hideControlPanel() override {}
    void showErrorDialogs() override {}
    void hideErrorDialogs() override {}
};

class StopRecordingApplication : public Receiver::IReceiverApplication
{
public:
    // The director is borrowed and not deleted here, so it must outlive its use.
    explicit StopRecordingApplication(Receiver::IUiDirector* director = nullptr) : m_director(director) {}

    int main(int&, char**, const Ice::InitializationData&) override { return 0; }
    int run(int&, char**) override { return 0; }
    Receiver::IUiDirector* getUiDirector() override { return m_director; }
    void stop() override { ++stops; }
    void exit() override {}

    std::atomic<int> stops{0};

private:
    Receiver::IUiDirector* m_director;
};

class CountedApp : public Receiver::CoQxreceiverUnknownTemplate<ICoQxreceiverApp>
{
public:
    CountedApp() : CoQxreceiverUnknownTemplate<ICoQxreceiverApp>(IID_ICoQxreceiverApp)
    {
        ++live();
        madeOn() = std::this_thread::get_id();
        CoAddRefServerProcess();
    }
    // The live count falls before the server-process reference goes, so whatever that release sets
    // off already sees the lower count.
    ~CountedApp() override
    {
        --live();
        Receiver::releaseServerProcess();
    }

    // The count belongs to the whole process and returns to zero only when all instances are gone;
    // nothing resets it between tests.
    static std::atomic<int>& live()
    {
        static std::atomic<int> count{0};
        return count;
    }
    // Holds the thread of the latest construction. It has no lock, so read it only once that
    // construction has finished.
    static std::thread::id& madeOn()
    {
        static std::thread::id thread;
        return thread;
    }

    HRESULT GetVersion(BSTR*) override { return E_NOTIMPL; }
    HRESULT Start() override { return E_NOTIMPL; }
    HRESULT Stop() override { return E_NOTIMPL; }
    HRESULT GetProperty(BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT SetProperty(BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT LoadProperties(BSTR) override { return E_NOTIMPL; }
    HRESULT SaveProperties(BSTR) override { return E_NOTIMPL; }
    HRESULT CreateReceiverSession(ICoQxreceiverSession**) override { return E_NOTIMPL; }
    HRESULT AddEventHandler(ICoQxreceiverAppEvents*) override { return E_NOTIMPL; }
    HRESULT RemoveEventHandler() override { return E_NOTIMPL; }
    HRESULT IsEventHandlerInstalled(LONG*) override { return E_NOTIMPL; }
    HRESULT CreateControlPanel(ICoQxreceiverControlPanel**) override { return E_NOTIMPL; }
    HRESULT DisableSplash() override { return E_NOTIMPL; }
};

// A client's call-back interface, counting its references.
class AppEventsDouble final : public ICoQxreceiverAppEvents
{
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid != IID_IUnknown && riid != IID_ICoQxreceiverAppEvents) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<ICoQxreceiverAppEvents*>(this);
        // The caller receives a reference of its own and must release it.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; } // lives on the test's stack
    HRESULT OnExit() override
    {
        ++exits;
        return S_OK;
    }

    // Starts at one for the test itself, so a return to one means that the references taken were
    // given back.
    std::atomic<ULONG> references{1};
    std::atomic<int> exits{0};
};

} // namespace QxTest
