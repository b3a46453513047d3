// The reference-counted base of the plug-in host's component objects.
#include "plugins/IUnknownImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A minimal interface and its implementation exercise the counting and the interface lookup of the
// base. handOut gives a pointer with one reference, and the tests follow the count through the
// values that AddRef and Release return. The count of live objects, compared with its value at the
// start, shows that the last Release destroyed the object.
struct IGreeter : IUnknown
{
    virtual HRESULT greet(LONG* answer) = 0;

protected:
    // Protected, so that nobody can delete through the interface pointer; an object goes only
    // through Release.
    ~IGreeter() = default;
};

} // namespace

// iidOf<IGreeter>() answers with this id in the test below. The unnamed namespace is closed around
// the line so that the macro expands at global scope.
QX_COM_INTERFACE_ID(IGreeter, "{0C8E7B21-5A4F-4D3C-8B1E-9F2A6D5C4B3A}");

namespace {

class Greeter final : public KvrPlugin::IUnknownImpl<IGreeter>
{
public:
    HRESULT greet(LONG* answer) override
    {
        *answer = 42;
        return S_OK;
    }
};

using GreeterBase = KvrPlugin::IUnknownImpl<IGreeter>;

// An object as its maker hands it out: with the one reference the receiver
// of the pointer owns.
IGreeter* handOut()
{
    auto* greeter = new Greeter;
    // A new object starts with a count of 0, so this makes it 1. Without it the first Release
    // would have no reference to give back.
    greeter->AddRef();
    return greeter;
}

TEST(IUnknownImplTest, AnswersItsOwnInterfaceAndIUnknownOnly)
{
    const int liveAtStart = GreeterBase::liveObjects();
    IGreeter* greeter = handOut();
    EXPECT_EQ(liveAtStart + 1, GreeterBase::liveObjects());

    struct Case
    {
        const char* name;
        IID iid;
        HRESULT result;
    };
    const Case cases[] = {
        {"own", Platform::iidOf<IGreeter>(), S_OK},
        {"IUnknown", IID_IUnknown, S_OK},
        {"IDispatch", IID_IDispatch, E_NOINTERFACE},
        {"IClassFactory", Platform::guidLiteral("{00000001-0000-0000-C000-000000000046}"), E_NOINTERFACE},
    };
    // The count the object should have. Each of the two accepted queries adds one, so it goes 1,
    // 2, 3 and stays at 3 through the refused ones; the loop after the cases brings it back to 1.
    ULONG references = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* object = &references; // not null beforehand
        EXPECT_EQ(c.result, greeter->QueryInterface(c.iid, &object));
        if (c.result == S_OK) {
            EXPECT_EQ(static_cast<void*>(greeter), object); // one interface, one pointer
            ++references;
        } else {
            EXPECT_EQ(nullptr, object);
        }
        // The count cannot be read directly, so a paired AddRef and Release shows it and leaves it
        // unchanged.
        EXPECT_EQ(references + 1, greeter->AddRef());
        EXPECT_EQ(references, greeter->Release());
    }
    EXPECT_EQ(E_INVALIDARG, greeter->QueryInterface(IID_IUnknown, nullptr));
    for (; references > 1; --references)
        EXPECT_EQ(references - 1, greeter->Release());

    EXPECT_EQ(0u, greeter->Release()); // the handed-out reference was the last
    EXPECT_EQ(liveAtStart, GreeterBase::liveObjects());
}

TEST(IUnknownImplTest, ConcurrentReferencesDestroyTheObjectOnce)
{
    const int liveAtStart = GreeterBase::liveObjects();
    IGreeter* greeter = handOut();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread holds at most one extra reference at a time and gives it back, so the count
        // moves between 1 and 5. The test's own reference keeps the object alive until all have
        // been joined.
        threads.emplace_back([greeter] {
            for (int i = 0; i < 1000; ++i) {
                void* object = nullptr;
                if (SUCCEEDED(greeter->QueryInterface(IID_IUnknown, &object)))
                    static_cast<IUnknown*>(object)->Release();
                greeter->AddRef();
                greeter->Release();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    LONG answer = 0;
    EXPECT_EQ(S_OK, greeter->greet(&answer));
    EXPECT_EQ(42, answer);
    // A lost or doubled step among the threads' changes would leave a count other than 0 here, or
    // would have destroyed the object before greet.
    EXPECT_EQ(0u, greeter->Release());
    EXPECT_EQ(liveAtStart, GreeterBase::liveObjects());
}

} // namespace
