// The class table and the running-object table of the component layer.
#include "platform/ComClassTable.h"
#include "platform/ComFaultInjection.h"
#include "platform/ComPtr.h"
#include "platform/ComRunningObjectTable.h"
#include "platform/ComServerProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Platform::ComFaultInjection;
using Platform::ComOperation;
using Platform::ComPtr;

// Exercises the class table, the running-object table and the server process count through the COM
// calls, using one small object type. A probe acts as class object and as product: a class object
// with tag n makes probes with tag n + 1, so the tag tells which class object served a request.
// The tables are shared by the whole process, so the fixture records their sizes and the number of
// live probes before a test and compares them afterwards. Each test must therefore revoke what it
// registers.
struct IProbe : IUnknown
{
    virtual int tag() = 0;

protected:
    // Not virtual and protected, so nobody can delete through the interface; objects end through
    // Release.
    ~IProbe() = default;
};

} // namespace

QX_COM_INTERFACE_ID(IProbe, "{6B1F8A52-3C1D-4E0A-9F7B-2D5C8E4A1B01}");

namespace {

// Raised by the constructor and lowered by the destructor, which is how the fixture notices leaked
// references. Atomic because probes are made on several threads.
std::atomic<int> g_liveObjects{0};

// A probe, and a class object that makes probes unless it is plain;
// refuses aggregation and answers IUnknown, IClassFactory (unless plain) and
// IProbe.
class Probe final : public IClassFactory, public IProbe
{
public:
    explicit Probe(int tag, bool plain = false) : m_tag(tag), m_plain(plain) { ++g_liveObjects; }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_INVALIDARG;
        // Probe has two IUnknown bases. Answering IUnknown through the IClassFactory side each
        // time gives one pointer, as COM's identity rule asks, even for a plain probe.
        if (riid == IID_IUnknown || (riid == IID_IClassFactory && !m_plain))
            *object = static_cast<IClassFactory*>(this);
        else if (riid == Platform::iidOf<IProbe>())
            *object = static_cast<IProbe*>(this);
        else
            return *object = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_count; }
    ULONG Release() override
    {
        // The result is kept in a local because the member is gone after the delete.
        const ULONG left = --m_count;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // The new probe starts with one reference, which this pointer owns. If the query succeeds
        // the caller's reference keeps the probe alive; if it fails, leaving the function destroys
        // it.
        auto made = ComPtr<IProbe>::adopt(new Probe(m_tag + 1));
        return made->QueryInterface(riid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
    int tag() override { return m_tag; }

private:
    // Private, so probes cannot live on the stack and Release is the way they are destroyed.
    ~Probe() { --g_liveObjects; }
    std::atomic<ULONG> m_count{1};
    const int m_tag;
    const bool m_plain;
};

// An object that is no class object.
ComPtr<IUnknown> makePlain()
{
    // Going through IProbe chooses one of the two IUnknown bases; a direct conversion from Probe
    // would be ambiguous.
    IProbe* plain = new Probe(0, true);
    return ComPtr<IUnknown>::adopt(plain);
}

constexpr CLSID kProbeClass = Platform::guidLiteral("{D4E5F6A7-0000-4000-8000-000000000001}");
constexpr CLSID kOtherClass = Platform::guidLiteral("{D4E5F6A7-0000-4000-8000-000000000002}");

// Compares against counts taken at the start, not against zero, so entries that existed before a
// test do not disturb it. Locals of the test body are destroyed before TearDown runs, so their
// references are already released when the live probes are counted.
class ComTablesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_liveAtStart = g_liveObjects.load();
        m_registrationsAtStart = Platform::ComClassTable::registrationCount();
        m_entriesAtStart = Platform::ComRunningObjectTable::entryCount();
    }
    void TearDown() override
    {
        // Comes first so that a failure armed by a test cannot reach the next one, even if the
        // test stopped early.
        ComFaultInjection::disarmAll();
        EXPECT_EQ(m_registrationsAtStart, Platform::ComClassTable::registrationCount());
        EXPECT_EQ(m_entriesAtStart, Platform::ComRunningObjectTable::entryCount());
        EXPECT_EQ(m_liveAtStart, g_liveObjects.load());
    }

    // The tag of a probe made through the class table, or the failure.
    static HRESULT create(int& tag, IUnknown* outer = nullptr)
    {
        ComPtr<IProbe> probe;
        const HRESULT result =
            CoCreateInstance(kProbeClass, outer, CLSCTX_ALL, Platform::iidOf<IProbe>(), probe.putVoid());
        // On failure the caller's tag keeps its value and the output pointer must be null.
        if (SUCCEEDED(result))
            tag = probe->tag();
        else
            EXPECT_EQ(nullptr, probe.get());
        return result;
    }

    int m_liveAtStart = 0;
    size_t m_registrationsAtStart = 0;
    size_t m_entriesAtStart = 0;
};

TEST_F(ComTablesTest, SuspendedClassIsServedOnlyAfterResumeAndUntilRevoked)
{
    // Tag 10, so a probe made by this class object reports 11.
    auto factory = ComPtr<IClassFactory>::adopt(new Probe(10));
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, CoRegisterClassObject(kProbeClass, factory.get(), CLSCTX_LOCAL_SERVER,
                                          REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &cookie));
    EXPECT_NE(0u, cookie);
    int tag = 0;
    // Registered but suspended counts as not registered for clients.
    EXPECT_EQ(REGDB_E_CLASSNOTREG, create(tag));
    ASSERT_EQ(S_OK, CoResumeClassObjects());
    ASSERT_EQ(S_OK, create(tag));
    EXPECT_EQ(11, tag);
    // The outer object reaches the factory's CreateInstance, whose refusal comes back unchanged.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, create(tag, factory.get()));
    // Starts non-null so that the null check below proves the failing call cleared it.
    void* object = &tag;
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstance(kOtherClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object));
    EXPECT_EQ(nullptr, object);

    ASSERT_EQ(S_OK, CoRevokeClassObject(cookie));
    // A cookie is good for one revocation.
    EXPECT_EQ(CO_E_OBJNOTREG, CoRevokeClassObject(cookie));
    EXPECT_EQ(REGDB_E_CLASSNOTREG, create(tag));
    // TearDown finds the class object destroyed once the test lets go of it.
}

TEST_F(ComTablesTest, SingleUseClassServesOneRequestAndTheServerCountAtZeroSuspendsEveryClass)
{
    auto factory = ComPtr<IClassFactory>::adopt(new Probe(20));
    auto other = ComPtr<IClassFactory>::adopt(new Probe(30));
    DWORD single = 0;
    DWORD multiple = 0;
    ASSERT_EQ(S_OK, CoRegisterClassObject(kProbeClass, factory.get(), CLSCTX_LOCAL_SERVER,
                                          REGCLS_SINGLEUSE | REGCLS_SUSPENDED, &single));
    ASSERT_EQ(S_OK, CoRegisterClassObject(kOtherClass, other.get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                          &multiple));
    ASSERT_EQ(S_OK, CoResumeClassObjects());
    int tag = 0;
    ASSERT_EQ(S_OK, create(tag));
    EXPECT_EQ(21, tag);
    EXPECT_EQ(REGDB_E_CLASSNOTREG, create(tag)); // a second client would start another server
    // Resuming lifts suspension but does not renew a single-use class that has served its request.
    // Its cookie stays valid, as the revocation at the end shows.
    ASSERT_EQ(S_OK, CoResumeClassObjects());
    EXPECT_EQ(REGDB_E_CLASSNOTREG, create(tag));

    // Uses the second class, which is multiple-use, so a failure here can come from suspension but
    // not from being used up.
    const auto createOther = [] {
        ComPtr<IProbe> probe;
        return CoCreateInstance(kOtherClass, nullptr, CLSCTX_ALL, Platform::iidOf<IProbe>(), probe.putVoid());
    };
    EXPECT_EQ(0u, Platform::ComServerProcess::count());
    EXPECT_EQ(1u, CoAddRefServerProcess());
    EXPECT_EQ(2u, CoAddRefServerProcess());
    // Going from 2 to 1 suspends nothing; the step from 1 to 0 does, and the class stays
    // registered until a resume brings it back.
    EXPECT_EQ(1u, CoReleaseServerProcess());
    EXPECT_EQ(S_OK, createOther());
    EXPECT_EQ(0u, CoReleaseServerProcess());
    EXPECT_EQ(REGDB_E_CLASSNOTREG, createOther());
    EXPECT_EQ(0u, CoReleaseServerProcess()); // never below 0
    ASSERT_EQ(S_OK, CoResumeClassObjects());
    EXPECT_EQ(S_OK, createOther());

    ASSERT_EQ(S_OK, CoRevokeClassObject(single));
    ASSERT_EQ(S_OK, CoRevokeClassObject(multiple));
}

TEST_F(ComTablesTest, RefusedRegistrationsLeaveNothingBehind)
{
    auto factory = ComPtr<IClassFactory>::adopt(new Probe(0));
    // A value to recognise: refused calls must leave it alone, which the last line checks.
    DWORD cookie = 7;
    EXPECT_EQ(E_INVALIDARG,
              CoRegisterClassObject(kProbeClass, nullptr, CLSCTX_ALL, REGCLS_MULTIPLEUSE, &cookie));
    EXPECT_EQ(E_INVALIDARG,
              CoRegisterClassObject(kProbeClass, factory.get(), CLSCTX_ALL, REGCLS_MULTIPLEUSE, nullptr));
    EXPECT_EQ(E_INVALIDARG, CoRegisterClassObject(kProbeClass, factory.get(), CLSCTX_ALL, 0x100, &cookie));
    // Arming names one operation, so a different one is armed again below for the running-object
    // table.
    ComFaultInjection::arm(ComOperation::RegisterClassObject, E_OUTOFMEMORY);
    EXPECT_EQ(E_OUTOFMEMORY,
              CoRegisterClassObject(kProbeClass, factory.get(), CLSCTX_ALL, REGCLS_MULTIPLEUSE, &cookie));

    auto object = makePlain();
    EXPECT_EQ(E_INVALIDARG, RegisterActiveObject(nullptr, kProbeClass, ACTIVEOBJECT_STRONG, &cookie));
    EXPECT_EQ(E_INVALIDARG, RegisterActiveObject(object.get(), kProbeClass, ACTIVEOBJECT_STRONG, nullptr));
    ComFaultInjection::arm(ComOperation::RegisterActiveObject, E_FAIL);
    EXPECT_EQ(E_FAIL, RegisterActiveObject(object.get(), kProbeClass, ACTIVEOBJECT_STRONG, &cookie));
    // Preset to a real object, so null afterwards shows the lookup wrote it, and that no refused
    // registration left an entry.
    IUnknown* found = object.get();
    EXPECT_EQ(MK_E_UNAVAILABLE, GetActiveObject(kProbeClass, nullptr, &found));
    EXPECT_EQ(nullptr, found);
    EXPECT_EQ(7u, cookie);
}

TEST_F(ComTablesTest, ClassObjectThatMakesNothingAndFailuresOfTheFactory)
{
    auto plain = makePlain();
    DWORD cookie = 0;
    // Registration accepts an object that is no class factory; the lack shows when a client asks
    // for an instance.
    ASSERT_EQ(S_OK, CoRegisterClassObject(kProbeClass, plain.get(), CLSCTX_ALL, REGCLS_MULTIPLEUSE, &cookie));
    int tag = 0;
    EXPECT_EQ(E_NOINTERFACE, create(tag));
    // Revoked before the same class is registered again, so the next requests can reach only the
    // real factory.
    ASSERT_EQ(S_OK, CoRevokeClassObject(cookie));

    auto factory = ComPtr<IClassFactory>::adopt(new Probe(0));
    ASSERT_EQ(S_OK,
              CoRegisterClassObject(kProbeClass, factory.get(), CLSCTX_ALL, REGCLS_MULTIPLEUSE, &cookie));
    void* object = &tag;
    // Here the probe is made first and then fails the query for an interface it lacks.
    EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(kProbeClass, nullptr, CLSCTX_ALL, IID_IDispatch, &object));
    EXPECT_EQ(nullptr, object); // the made object was destroyed (TearDown counts)
    EXPECT_EQ(E_INVALIDARG, CoCreateInstance(kProbeClass, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr));
    // The class is registered and working, so E_FAIL can only be the injected failure.
    ComFaultInjection::arm(ComOperation::CreateInstance, E_FAIL);
    EXPECT_EQ(E_FAIL, create(tag));
    ASSERT_EQ(S_OK, CoRevokeClassObject(cookie));
}

TEST_F(ComTablesTest, RunningObjectIsFoundWithAReferenceUntilRevoked)
{
    auto first = makePlain();
    auto second = makePlain();
    DWORD firstCookie = 0;
    DWORD secondCookie = 0;
    ASSERT_EQ(S_OK, RegisterActiveObject(first.get(), kProbeClass, ACTIVEOBJECT_STRONG, &firstCookie));
    first.reset(); // the table keeps it alive
    IUnknown* raw = nullptr;
    ASSERT_EQ(S_OK, GetActiveObject(kProbeClass, nullptr, &raw));
    // Takes over the reference the lookup returned, and keeps the first object for comparison
    // after the second has come and gone.
    auto found = ComPtr<IUnknown>::adopt(raw);
    EXPECT_EQ(MK_E_UNAVAILABLE, GetActiveObject(kOtherClass, nullptr, &raw));
    EXPECT_EQ(nullptr, raw);

    // Two entries for one class may exist together. The test holds the second object itself for as
    // long as this entry exists.
    ASSERT_EQ(S_OK, RegisterActiveObject(second.get(), kProbeClass, ACTIVEOBJECT_WEAK, &secondCookie));
    EXPECT_NE(firstCookie, secondCookie);
    ASSERT_EQ(S_OK, GetActiveObject(kProbeClass, nullptr, &raw));
    EXPECT_EQ(second.get(), raw); // the latest entry
    raw->Release();

    // Removing the newer entry uncovers the older one.
    ASSERT_EQ(S_OK, RevokeActiveObject(secondCookie, nullptr));
    ASSERT_EQ(S_OK, GetActiveObject(kProbeClass, nullptr, &raw));
    EXPECT_EQ(found.get(), raw);
    raw->Release();
    ASSERT_EQ(S_OK, RevokeActiveObject(firstCookie, nullptr));
    // A spent cookie gives E_INVALIDARG here, where the class table answers CO_E_OBJNOTREG.
    EXPECT_EQ(E_INVALIDARG, RevokeActiveObject(firstCookie, nullptr));
    EXPECT_EQ(MK_E_UNAVAILABLE, GetActiveObject(kProbeClass, nullptr, &raw));
    EXPECT_EQ(E_INVALIDARG, GetActiveObject(kProbeClass, nullptr, nullptr));
}

TEST_F(ComTablesTest, ThreadsRegisterCreateAndRevokeAtOnce)
{
    auto factory = ComPtr<IClassFactory>::adopt(new Probe(0));
    std::vector<std::thread> threads;
    // Threads count failures here and the test checks the total once they are done.
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                DWORD classCookie = 0;
                DWORD entryCookie = 0;
                int tag = 0;
                // The order matters: the thread's own registration is in place while it creates,
                // so a request finds a class object whatever the other threads revoke. That may be
                // another thread's entry, but all of them share one factory. A failing step skips
                // the rest of the chain and counts once for that round.
                if (FAILED(CoRegisterClassObject(kProbeClass, factory.get(), CLSCTX_ALL, REGCLS_MULTIPLEUSE,
                                                 &classCookie)) ||
                    FAILED(RegisterActiveObject(factory.get(), kProbeClass, ACTIVEOBJECT_STRONG,
                                                &entryCookie)) ||
                    FAILED(create(tag)) || FAILED(RevokeActiveObject(entryCookie, nullptr)) ||
                    FAILED(CoRevokeClassObject(classCookie)))
                    ++failures;
            }
        });
    }
    // Joined before the total is read and before the factory, which the threads use by reference,
    // goes away.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, failures.load());
}

} // namespace
