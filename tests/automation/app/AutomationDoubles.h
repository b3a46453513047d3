#pragma once
// Doubles of the automation objects' surroundings: a director that records
// what it is asked, and a client's exit call-back that records its calls.
#include "app/IAutomationDirector.h"
#include "automation/CoQxreceiverTypeInfo.h"
#include "support/Journal.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <string>

namespace QxAutomationTest {

class RecordingAutomationDirector : public Receiver::IAutomationDirector
{
public:
    Receiver::IReceiverSession* createSession() override
    {
        record("createSession");
        return nullptr;
    }
    void connectToSender(Receiver::IReceiverSession*, const std::string& address) override
    {
        record("connectToSender " + address);
    }
    void destroySession(Receiver::IReceiverSession*) override { record("destroySession"); }
    void showControlPanel() override { record("showControlPanel"); }
    void hideControlPanel() override { record("hideControlPanel"); }
    void showErrorDialogs() override { record("showErrorDialogs"); }
    void hideErrorDialogs() override { record("hideErrorDialogs"); }

    QxTest::Journal calls;
    // Runs after each call is recorded; may throw.
    std::function<void(const std::string& call)> during;

private:
    void record(const std::string& call)
    {
        calls.add(call);
        if (during)
            during(call);
    }
};

// A client's call-back object; lives on the test's stack, so its count only
// tells who still holds it.
class RecordingAppEvents : public ICoQxreceiverAppEvents
{
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ICoQxreceiverAppEvents) {
            *object = static_cast<ICoQxreceiverAppEvents*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++references); }
    ULONG Release() override { return static_cast<ULONG>(--references); }

    HRESULT OnExit() override
    {
        exitCalls.fetch_add(1);
        calledOn.store(QThread::currentThread());
        if (during)
            during();
        return S_OK;
    }

    std::atomic<LONG> references{0};
    std::atomic<int> exitCalls{0};
    std::atomic<QThread*> calledOn{nullptr};
    std::function<void()> during;
};

} // namespace QxAutomationTest
