// The class object of the automation server: what a client's request makes
// or refuses, and the server lock that ends the receiver when let go.
#include "ComServerDoubles.h"

#include "app/NullAutomationControls.h"
#include "automation/ComAutomationControls.h"
#include "automation/CoQxreceiverClassFactory.h"
#include "platform/ComPtr.h"
#include "platform/ComServerProcess.h"
#include "support/Gate.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

using Platform::ComPtr;
using Receiver::CoQxreceiverClassFactory;
using QxTest::CountedApp;

// Each row asks a fresh factory for one object and checks the result code, the out pointer and the
// number of live CountedApp objects. A refusal has to leave both empty, also where the creator
// threw or gave back nothing.
TEST(CoQxreceiverClassFactoryTest, RequestsAreAnsweredOrRefusedWithoutLeavingAnObject)
{
    enum class Make { Object, OutOfMemory, Throw, Nothing, NoCreator };
    QxTest::AutomationDirectorDouble director;
    struct Case
    {
        const char* name;
        bool outer;
        bool withDirector;
        IID iid;
        Make make;
        HRESULT expected;
    };
    const Case cases[] = {
        {"application interface", false, true, IID_ICoQxreceiverApp, Make::Object, S_OK},
        {"IUnknown", false, true, IID_IUnknown, Make::Object, S_OK},
        {"aggregation", true, true, IID_IUnknown, Make::Object, CLASS_E_NOAGGREGATION},
        {"no director yet", false, false, IID_ICoQxreceiverApp, Make::Object, CLASS_E_CLASSNOTAVAILABLE},
        {"IDispatch", false, true, IID_IDispatch, Make::Object, E_FAIL},
        {"another interface of the library", false, true, IID_ICoQxreceiverControlPanel, Make::Object, E_FAIL},
        {"out of memory", false, true, IID_ICoQxreceiverApp, Make::OutOfMemory, E_OUTOFMEMORY},
        {"making failed", false, true, IID_ICoQxreceiverApp, Make::Throw, E_FAIL},
        {"nothing made", false, true, IID_ICoQxreceiverApp, Make::Nothing, E_FAIL},
        {"no creator", false, true, IID_ICoQxreceiverApp, Make::NoCreator, E_FAIL},
    };
    const ULONG serverCount = Platform::ComServerProcess::count();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoQxreceiverClassFactory::Creator creator;
        // Stays null unless the creator runs, so the later comparison with the director also
        // proves that the object came from this creator.
        Receiver::IAutomationDirector* given = nullptr;
        // For NoCreator the creator keeps its empty default, and the factory has to answer E_FAIL
        // where it has nothing to call.
        if (c.make != Make::NoCreator)
            creator = [&c, &given](Receiver::IAutomationDirector* d, Receiver::IReceiverApplication*) -> ICoQxreceiverApp* {
                given = d;
                if (c.make == Make::OutOfMemory)
                    throw std::bad_alloc();
                if (c.make == Make::Throw)
                    throw std::runtime_error("no window");
                return c.make == Make::Nothing ? nullptr : new CountedApp();
            };
        auto factory = ComPtr<CoQxreceiverClassFactory>(new CoQxreceiverClassFactory(creator));
        if (c.withDirector)
            factory->setUiDirector(&director);
        // The factory itself stands in as the outer object. That row asks for IUnknown, the one
        // interface COM permits with aggregation, so the refusal can only come from the outer
        // pointer.
        ComPtr<IUnknown> outer(c.outer ? factory.get() : nullptr);
        // Starts out non-null on purpose: the null check after a refusal then shows that
        // CreateInstance cleared the pointer and did not merely leave it alone.
        void* object = &director;
        EXPECT_EQ(c.expected, factory->CreateInstance(outer.get(), c.iid, &object));
        if (FAILED(c.expected)) {
            EXPECT_EQ(nullptr, object);
            EXPECT_EQ(0, CountedApp::live().load());
            continue;
        }
        ASSERT_NE(nullptr, object);
        EXPECT_EQ(&director, given);
        EXPECT_EQ(1, CountedApp::live().load());
        EXPECT_EQ(0u, static_cast<IUnknown*>(object)->Release()); // the client held the only reference
        EXPECT_EQ(0, CountedApp::live().load());
    }
    // Compared after the loop, when the factories and objects of all rows are gone, so a row that
    // kept the server count raised shows up here.
    EXPECT_EQ(serverCount, Platform::ComServerProcess::count());
    void* object = nullptr;
    ComPtr<CoQxreceiverClassFactory> factory(new CoQxreceiverClassFactory(nullptr));
    EXPECT_EQ(E_POINTER, factory->CreateInstance(nullptr, IID_IUnknown, nullptr));
    EXPECT_EQ(S_OK, factory->QueryInterface(IID_IClassFactory, &object));
    static_cast<IUnknown*>(object)->Release();
    // The pointer still holds the value of the query before, whose reference was already released.
    // The null check below therefore shows that a refused query overwrites it.
    EXPECT_EQ(E_NOINTERFACE, factory->QueryInterface(IID_IDispatch, &object));
    EXPECT_EQ(nullptr, object);
}

// The lock count goes 1, 0 without an application, then 1, 2, 1, 0 with one, then 1, 0 again. Only
// the second return to zero may stop the application, and it must also free a thread that still
// waits for Start.
TEST(CoQxreceiverClassFactoryTest, LastServerLockLetGoStopsTheReceiverOnceAlsoBeforeStart)
{
    // The plain pointer is usable only while this server is the installed instance, so the waiter
    // has to be joined before the instance is replaced at the end.
    auto* server = new Receiver::ComAutomationControls(nullptr);
    Receiver::AutomationControls::setInstance(server);
    QxTest::StopRecordingApplication application;
    auto factory = ComPtr<CoQxreceiverClassFactory>(new CoQxreceiverClassFactory(nullptr));

    // Without an application nothing is stopped.
    EXPECT_EQ(S_OK, factory->LockServer(1));
    EXPECT_EQ(S_OK, factory->LockServer(0));

    CoQxreceiverClassFactory::setApplication(&application);
    QxTest::Gate waiting;
    QxTest::Gate returned;
    // The first gate opens just before the wait is entered, so the locks below may run slightly
    // earlier than the wait itself.
    std::thread waiter([&] {
        waiting.open();
        server->waitForStart();
        returned.open();
    });
    waiting.wait();
    EXPECT_EQ(S_OK, factory->LockServer(1));
    EXPECT_EQ(S_OK, factory->LockServer(1));
    // Two locks and one unlock leave one lock held, so nothing may stop yet and the waiter must
    // not have come back.
    EXPECT_EQ(S_OK, factory->LockServer(0));
    EXPECT_EQ(0, application.stops.load());
    EXPECT_FALSE(returned.isOpen());
    EXPECT_EQ(S_OK, factory->LockServer(0));
    EXPECT_TRUE(returned.wait());
    // If the last unlock did not free the waiter, it is freed by hand here; the join below would
    // otherwise hang the test.
    if (!returned.isOpen())
        server->releaseStartWait();
    waiter.join();
    EXPECT_EQ(1, application.stops.load());
    // The wait ended through the stop and not through a Start, so the started flag must still read
    // false.
    EXPECT_FALSE(Receiver::AutomationControls::isStarted());

    // Taken and let go again: the stop has begun already.
    EXPECT_EQ(S_OK, factory->LockServer(1));
    EXPECT_EQ(S_OK, factory->LockServer(0));
    EXPECT_EQ(1, application.stops.load());

    // The pointer is static and the application is a local of this test, so it is cleared before
    // the local goes out of scope.
    CoQxreceiverClassFactory::setApplication(nullptr);
    Receiver::AutomationControls::setInstance(new Receiver::NullAutomationControls());
}

} // namespace
