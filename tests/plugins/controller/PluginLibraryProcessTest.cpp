// A plug-in library's thread with stand-in entry functions: the plug-in
// object made and held on a thread of its own that joined the component
// layer, released there on stop or when the process object goes; starts
// that fail end the thread; a plug-in that does not let its thread return
// is logged and left to itself.
#include "core/LogCapture.h"
#include "platform/ComClassFactory.h"
#include "platform/ComPtr.h"
#include "platform/ComRuntime.h"
#include "plugins/CoQxreceiverPluginsTypeInfo.h"
#include "plugins/IUnknownImpl.h"
#include "plugins/PluginLibraryProcess.h"
#include "support/Gate.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace QxLibraryProcessTest {

using KvrPlugin::PluginLibraryProcess;

// What the stand-in library does; one test at a time.
struct Script
{
    HRESULT entryResult = S_OK;
    bool entryGivesNull = false;
    HRESULT createResult = S_OK;
    QxTest::Gate* releaseGate = nullptr; // the object's end waits for it

    // Set on the plug-in's thread while the test thread polls, hence atomic. The plain thread ids
    // below are written before the flag that announces them, so a reader that has seen the flag
    // may read the id.
    std::atomic<bool> created{false};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> madeInMultithreaded{false};
    std::thread::id madeOn;
    std::thread::id destroyedOn;
};
// The entry function takes no context argument, so it and the objects it leads to find the running
// test's settings here. SetUp points it at the fixture's script before a process is started.
Script* script = nullptr;

class PluginObject : public KvrPlugin::IUnknownImpl<ICoPlugin>
{
public:
    ~PluginObject() override
    {
        // Waiting comes before the two writes below, so `destroyed` stays false for as long as the
        // gate is closed.
        if (script->releaseGate)
            script->releaseGate->wait();
        script->destroyedOn = std::this_thread::get_id();
        script->destroyed = true;
    }
    HRESULT shutDown() override { return S_OK; }
};

class ClassObject : public KvrPlugin::IUnknownImpl<IClassFactory>
{
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        *object = nullptr;
        // An outer object is refused first, whatever the script says. Otherwise a scripted failure
        // is returned with `*object` already null and `created` still false.
        if (outer || FAILED(script->createResult))
            return outer ? CLASS_E_NOAGGREGATION : script->createResult;
        script->madeInMultithreaded = Platform::ComRuntime::threadModel() == Platform::ComRuntime::Model::Multithreaded;
        script->madeOn = std::this_thread::get_id();
        // The local pointer lets go on return, so the object lives on only through the reference
        // that QueryInterface hands to the caller.
        Platform::ComPtr<PluginObject> made(new PluginObject());
        script->created = true;
        return made->QueryInterface(riid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

HRESULT entry(const IID& riid, void** classObject)
{
    *classObject = nullptr;
    // With `entryGivesNull` and the default S_OK this reports success but leaves the class object
    // null, a case the caller has to detect by the pointer.
    if (FAILED(script->entryResult) || script->entryGivesNull)
        return script->entryResult;
    Platform::ComPtr<ClassObject> object(new ClassObject());
    return object->QueryInterface(riid, classObject);
}

class PluginLibraryProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        script = &m_script;
        // Live objects are compared with these starting counts rather than with zero. TearDown
        // expects the same counts again, so a reference that is never released fails the test.
        m_objects = KvrPlugin::IUnknownImpl<ICoPlugin>::liveObjects();
        m_classObjects = KvrPlugin::IUnknownImpl<IClassFactory>::liveObjects();
    }
    void TearDown() override
    {
        EXPECT_EQ(m_objects, KvrPlugin::IUnknownImpl<ICoPlugin>::liveObjects());
        EXPECT_EQ(m_classObjects, KvrPlugin::IUnknownImpl<IClassFactory>::liveObjects());
    }

    Script m_script;
    QxTest::LogCapture log;
    int m_objects = 0;

private:
    int m_classObjects = 0;
};

TEST_F(PluginLibraryProcessTest, HoldsTheObjectOnItsThreadUntilStoppedOrDropped)
{
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "dropped" : "stopped");
        // Both passes share one script. Without the reset, the second pass would see the first
        // pass's true and stop waiting before its own object exists.
        m_script.created = false;
        m_script.destroyed = false;
        auto process = std::make_unique<PluginLibraryProcess>("a/a.so", &entry);
        EXPECT_FALSE(process->isRunning()) << "before its start";
        process->start(0, false);
        ASSERT_TRUE(QxTest::waitUntil([&] { return m_script.created.load(); }, std::chrono::seconds(30)));
        EXPECT_TRUE(process->isRunning());
        EXPECT_TRUE(m_script.madeInMultithreaded.load());
        EXPECT_NE(std::this_thread::get_id(), m_script.madeOn);
        if (dropped) {
            // Destroying the process object has to end the plug-in's thread before it returns,
            // because `destroyed` is checked right after without polling.
            process.reset();
        } else {
            process->stop();
            EXPECT_FALSE(process->isRunning());
            process->stop(); // again: nothing left to do
        }
        EXPECT_TRUE(m_script.destroyed.load());
        EXPECT_EQ(m_script.madeOn, m_script.destroyedOn) << "released on the plug-in's own thread";
    }
    EXPECT_EQ(0u, log.count("ERROR - "));
}

struct FailedStart
{
    const char* name;
    HRESULT entryResult;
    bool entryGivesNull;
    HRESULT createResult;
    // The full text including the result code, so that each row also pins down which failure was
    // reported.
    const char* logLine;
};

class PluginLibraryProcessStartTest : public PluginLibraryProcessTest,
                                      public ::testing::WithParamInterface<FailedStart>
{
};

TEST_P(PluginLibraryProcessStartTest, AStartThatFailsEndsTheThread)
{
    const FailedStart& c = GetParam();
    m_script.entryResult = c.entryResult;
    m_script.entryGivesNull = c.entryGivesNull;
    m_script.createResult = c.createResult;
    PluginLibraryProcess process("a/a.so", &entry);
    process.start(0, false);
    // The thread must end by itself here; stop() is called only afterwards, to show that it copes
    // with a thread already finished.
    EXPECT_TRUE(QxTest::waitUntil([&] { return !process.isRunning(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(QxTest::waitUntil([&] { return log.count(c.logLine) == 1; }, std::chrono::seconds(30)))
        << c.logLine;
    process.stop();
    EXPECT_FALSE(m_script.created.load());
}

// The second row's entry returns S_OK with a null class object, and the log is expected to show
// 0x80004003 (E_POINTER) instead of the success code. The other rows expect the scripted code
// itself, such as E_FAIL as 0x80004005.
INSTANTIATE_TEST_SUITE_P(
    Cases, PluginLibraryProcessStartTest,
    ::testing::Values(
        FailedStart{"EntryFails", E_FAIL, false, S_OK,
                    "ERROR - PluginLibraryProcess::run: plugin \"a/a.so\" gave no class object: 0x80004005"},
        FailedStart{"EntryGivesNothing", S_OK, true, S_OK,
                    "ERROR - PluginLibraryProcess::run: plugin \"a/a.so\" gave no class object: 0x80004003"},
        FailedStart{"CreationFails", S_OK, false, E_OUTOFMEMORY,
                    "ERROR - PluginLibraryProcess::run: plugin \"a/a.so\" could not create its plugin object: "
                    "0x8007000e"}),
    [](const ::testing::TestParamInfo<FailedStart>& info) { return std::string(info.param.name); });

TEST_F(PluginLibraryProcessTest, APluginThatKeepsItsThreadIsLoggedAndLeftBehind)
{
    QxTest::Gate gate;
    m_script.releaseGate = &gate;
    {
        // No time at all for the plug-in's thread to return.
        PluginLibraryProcess process("a/a.so", &entry, 0);
        process.start(0, false);
        ASSERT_TRUE(QxTest::waitUntil([&] { return m_script.created.load(); }, std::chrono::seconds(30)));
        // The object's destructor is blocked on the gate, which opens only after this block. Both
        // stop() and the process object's destructor must therefore return without the thread, or
        // the test would hang.
        process.stop();
        EXPECT_EQ(1u, log.count("ERROR - PluginLibraryProcess::stop: plugin \"a/a.so\" did not return in time; its "
                                "thread is left running"));
        EXPECT_FALSE(m_script.destroyed.load());
    }
    // From here the thread left behind can finish. The test then waits for the live count to fall
    // back, since that thread still uses the gate and the script, which must outlive it.
    gate.open();
    // The object's last reference goes on the thread left behind.
    EXPECT_TRUE(QxTest::waitUntil(
        [&] { return KvrPlugin::IUnknownImpl<ICoPlugin>::liveObjects() == m_objects; }, std::chrono::seconds(30)));
    // The destructor body that sets this flag runs before the base class part of the object is
    // destroyed.
    EXPECT_TRUE(m_script.destroyed.load());
}

} // namespace QxLibraryProcessTest
