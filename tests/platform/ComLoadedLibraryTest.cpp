// The component layer exists once per process: a library loaded at run
// time finds what the program registered and the thread's initialisation.
#include "platform/ComRunningObjectTable.h"
#include "platform/ComRuntime.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>

namespace {

// Loads a probe library at run time and checks that it shares the component layer's state with the
// program. The object here is published in the running-object table and looked up through a
// function of the library, then revoked and looked up again. After that the thread's
// initialisation count, read through the library, must follow calls made by the program. The
// object lives on the stack and its count does not destroy it, so the test can read the count at
// the end.
class Counted final : public IUnknown
{
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_INVALIDARG;
        if (riid != IID_IUnknown)
            return *object = nullptr, E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_count; }
    ULONG Release() override { return --m_count; } // lives on the test's stack

    // Starts at 1 for the test's own reference.
    std::atomic<ULONG> m_count{1};
};

TEST(ComLoadedLibraryTest, LoadedLibrarySeesTheProgramsTablesAndThreadState)
{
    // RTLD_LOCAL keeps the library's symbols from serving later loads, and RTLD_NOW makes
    // unresolved ones fail here.
    void* module = dlopen(QX_COM_PROBE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, module) << dlerror();
    using ActiveObject = HRESULT (*)(const CLSID*, IUnknown**);
    using InitializeCount = int (*)();
    auto activeObject = reinterpret_cast<ActiveObject>(dlsym(module, "qxProbeActiveObject"));
    auto initializeCount = reinterpret_cast<InitializeCount>(dlsym(module, "qxProbeThreadInitializeCount"));
    ASSERT_NE(nullptr, activeObject);
    ASSERT_NE(nullptr, initializeCount);

    constexpr CLSID kPublished = Platform::guidLiteral("{5E1A9C3B-7D2F-4B6E-A1C8-3F9D0E2B4A61}");
    Counted object;
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, RegisterActiveObject(&object, kPublished, ACTIVEOBJECT_STRONG, &cookie));
    IUnknown* found = nullptr;
    EXPECT_EQ(S_OK, activeObject(&kPublished, &found));
    EXPECT_EQ(&object, found);
    // The lookup handed out a reference, which has to go back before the count is checked.
    if (found)
        found->Release();
    ASSERT_EQ(S_OK, RevokeActiveObject(cookie, nullptr));
    EXPECT_EQ(MK_E_UNAVAILABLE, activeObject(&kPublished, &found));
    // Back at 1: the table and the lookup have given up their references.
    EXPECT_EQ(1u, object.m_count.load());

    // The thread may already be initialised, so the checks are relative to this value.
    const int before = initializeCount();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    EXPECT_EQ(before + 1, initializeCount());
    CoUninitialize();
    EXPECT_EQ(before, initializeCount());
    // The library stays loaded, as plug-in libraries do.
}

} // namespace
