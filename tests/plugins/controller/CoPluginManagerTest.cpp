// The component plug-in manager as plug-ins meet it: published by the
// component controller core (class object and running object), registering
// through the core's password check during real start runs of stand-in
// plug-ins, issuing keys and interface objects, refusing what it must, and a
// construction that fails at each step leaving nothing registered.
#include "ControllerFakes.h"
#include "core/LogCapture.h"
#include "platform/ComClassTable.h"
#include "platform/ComFaultInjection.h"
#include "platform/ComRunningObjectTable.h"
#include "plugins/CoPluginControllerCore.h"
#include "plugins/CoPluginManagerCore.h"
#include "plugins/ComValueConversions.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace QxCoManagerTest {

using QxPluginTest::FakeProcess;
using QxPluginTest::FakeProcessManager;
using QxPluginTest::kLong;

// The one id that CoFactory accepts. It is compared as plain text, so case and braces matter.
const char* const kSessionManagerId = "{33D6B555-5DC3-4176-B239-D7787EC33E4A}";

// A plug-in object; shutDown answers as told and may call back.
class FakePlugin : public KvrPlugin::IUnknownImpl<ICoPlugin>
{
public:
    explicit FakePlugin(HRESULT answer = S_OK) : m_answer(answer) {}
    HRESULT shutDown() override
    {
        // Counted before the callback and whatever the answer, so a test can tell that a refusing
        // plug-in was called exactly once.
        ++shutDowns;
        if (onShutDown)
            onShutDown();
        return m_answer;
    }
    std::atomic<int> shutDowns{0};
    std::function<void()> onShutDown;

private:
    HRESULT m_answer;
};

// Any component object the factory hands out.
class MadeObject : public KvrPlugin::IUnknownImpl<ICoPlugin>
{
public:
    HRESULT shutDown() override { return S_OK; }
};

// Makes a MadeObject for the session manager's id only.
class CoFactory : public QxPluginTest::FakeServantFactory
{
public:
    void createCoInterface(const std::string& id, IUnknown** object) override
    {
        // Throwing is how the factory refuses an id; the tests expect createInterface to turn that
        // into E_FAIL.
        if (id != kSessionManagerId)
            throw KvrPlugin::PluginException("unrecognized interface");
        auto* made = new MadeObject();
        // The reference taken here belongs to the caller, who must release the object.
        made->AddRef();
        *object = made;
    }
};

// Owns one BSTR. It can't be copied, since two owners would free the same string twice. A default
// one holds a null BSTR, which SysFreeString ignores and which the tests pass as a null argument.
struct Text
{
    explicit Text(const std::string& text) : bstr(KvrPlugin::stringToBstr(text)) {}
    Text() = default;
    ~Text() { SysFreeString(bstr); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    BSTR bstr = nullptr;
};

// A plug-in's description for registerPlugin. The record only borrows the strings of id and name,
// so it must not be used after this object is gone. Id "same" gives the name "plugin same", which
// the log checks look for.
struct Info
{
    explicit Info(const std::string& id) : id(id), name("plugin " + id)
    {
        // The parameter hides the member of the same name, and only the member has a BSTR.
        record.id = this->id.bstr;
        record.name = name.bstr;
    }
    Text id;
    Text name;
    ICoPluginInfo record{};
};

// Fetches the published manager from the running-object table. The result is null when none is
// published or when the object lacks the interface, and callers test for that.
Platform::ComPtr<ICoPluginManager> activeManager()
{
    Platform::ComPtr<IUnknown> found;
    Platform::ComPtr<ICoPluginManager> manager;
    if (SUCCEEDED(GetActiveObject(CLSID_CoPluginManager, nullptr, found.put())) && found)
        found->QueryInterface(IID_ICoPluginManager, manager.putVoid());
    return manager;
}

struct Registration
{
    // Starts as a failure, so a registrar that never ran can't pass for a registration that
    // succeeded.
    HRESULT result = E_UNEXPECTED;
    std::string key;
};

// Makes one registration attempt with strings that live just for the call. The key starts out
// null, so a refusal that leaves it alone reads back as an empty string.
Registration registerWith(ICoPluginManager* manager, ICoPlugin* plugin, const std::string& id,
                          const std::string& password)
{
    Info info(id);
    Text pass(password);
    BSTR key = nullptr;
    Registration registration;
    registration.result = manager->registerPlugin(plugin, &info.record, pass.bstr, &key);
    registration.key = KvrPlugin::bstrToString(key);
    SysFreeString(key);
    return registration;
}

// Per started program, what its stand-in does with the pending password on
// a thread of its own (the controller holds its lock while it starts it).
typedef std::function<void(const std::string& program, const std::string& password)> Registrar;

class CoPluginManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_classes = Platform::ComClassTable::registrationCount();
        m_entries = Platform::ComRunningObjectTable::entryCount();
        m_managers = KvrPlugin::IUnknownImpl<ICoPluginManager>::liveObjects();
        m_plugins = KvrPlugin::IUnknownImpl<ICoPlugin>::liveObjects();
    }
    void TearDown() override
    {
        // The core goes first, because its registrations and the objects it holds are part of the
        // counts compared below. Holders local to the test body are already gone by now.
        core.reset();
        // Threads are left here only if run() didn't finish; destroying a joinable std::thread
        // would end the program.
        for (std::thread& thread : m_threads)
            thread.join();
        Platform::ComFaultInjection::disarmAll();
        EXPECT_EQ(m_classes, Platform::ComClassTable::registrationCount());
        EXPECT_EQ(m_entries, Platform::ComRunningObjectTable::entryCount());
        EXPECT_EQ(m_managers, KvrPlugin::IUnknownImpl<ICoPluginManager>::liveObjects());
        EXPECT_EQ(m_plugins, KvrPlugin::IUnknownImpl<ICoPlugin>::liveObjects());
    }

    // A core over stand-in programs whose registrars run at their start.
    void makeCore(std::vector<std::string> programs, Registrar registrar, int timeout = kLong)
    {
        // The creator outlives this call, so it holds programs and registrar by value. What the
        // registrar itself captured by reference must last until its thread is joined.
        auto creator = [this, programs, registrar](const std::string&) {
            return std::make_shared<FakeProcessManager>(
                programs, [this, registrar](const std::string& program, const std::string& password) {
                    m_threads.emplace_back([registrar, program, password] { registrar(program, password); });
                    return std::make_shared<FakeProcess>();
                });
        };
        core.reset(new KvrPlugin::CoPluginControllerCore("/nonexistent/com", timeout,
                                                         boost::make_shared<CoFactory>(), creator));
    }
    // Loads the plug-ins and waits for every registrar. After the join, a test may read what the
    // registrars wrote into its locals without a lock.
    void run()
    {
        core->loadPlugins();
        for (std::thread& thread : m_threads)
            thread.join();
        // Joined threads must go from the list, or TearDown would join them a second time, which
        // throws.
        m_threads.clear();
    }

    std::unique_ptr<KvrPlugin::CoPluginControllerCore> core;
    // Its address fills out-pointers before a call, so a test can see that the call really set
    // them to null.
    int m_sentinel = 0;

private:
    size_t m_classes = 0;
    size_t m_entries = 0;
    int m_managers = 0;
    int m_plugins = 0;
    std::vector<std::thread> m_threads;
};

TEST_F(CoPluginManagerTest, ClassObjectMakesManagersAndTheRunningOneIsFound)
{
    makeCore({}, Registrar());
    Platform::ComPtr<ICoPluginManager> running = activeManager();
    ASSERT_TRUE(running) << "no manager in the running-object table";

    const int before = KvrPlugin::IUnknownImpl<ICoPluginManager>::liveObjects();
    void* object = &m_sentinel;
    // An outer object is given here, which asks for aggregation; the class refuses it and clears
    // the out-pointer.
    EXPECT_EQ(CLASS_E_NOAGGREGATION,
              CoCreateInstance(CLSID_CoPluginManager, running.get(), CLSCTX_ALL, IID_ICoPluginManager, &object));
    EXPECT_EQ(nullptr, object);
    object = &m_sentinel;
    EXPECT_EQ(E_NOINTERFACE,
              CoCreateInstance(CLSID_CoPluginManager, nullptr, CLSCTX_ALL, IID_ICoPlugin, &object));
    EXPECT_EQ(nullptr, object);
    // The manager made for the unsupported interface must be gone again, so the count is back
    // where it was.
    EXPECT_EQ(before, KvrPlugin::IUnknownImpl<ICoPluginManager>::liveObjects());

    // Each creation gives a new object, not the running one, and it lists two supported
    // interfaces.
    for (const IID& iid : {IID_ICoPluginManager, IID_IUnknown}) {
        Platform::ComPtr<ICoPluginManager> made;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CoPluginManager, nullptr, CLSCTX_ALL, iid, made.putVoid()));
        EXPECT_NE(running.get(), made.get());
        VARIANT list;
        VariantInit(&list);
        ASSERT_EQ(S_OK, made->getSupportedInterfaces(&list));
        EXPECT_EQ(VT_ARRAY | VT_VARIANT, list.vt);
        EXPECT_EQ(2u, list.parray->rgsabound[0].cElements);
        // Frees the array and its elements, which the caller owns.
        VariantClear(&list);
    }
}

TEST_F(CoPluginManagerTest, KeepsEveryValidRegistrationAndItsKeysWorkForAnyCallerForTheWholeRun)
{
    QxTest::LogCapture log;
    Platform::ComPtr<FakePlugin> first(new FakePlugin());
    Platform::ComPtr<FakePlugin> second(new FakePlugin());
    std::mutex mutex;
    std::map<std::string, std::vector<Registration>> registrations;
    std::string usedPassword;
    makeCore({"a/a.so", "b/b.so"}, [&](const std::string& program, const std::string& password) {
        Platform::ComPtr<ICoPluginManager> manager = activeManager();
        if (!manager) {
            ADD_FAILURE() << "no plug-in manager in the running-object table for " << program;
            return;
        }
        // One plug-in object per program, so the shutdown counts below can be told apart.
        FakePlugin* plugin = program == "a/a.so" ? first.get() : second.get();
        // A wrong password neither registers nor ends the wait; the same id
        // twice keeps both plug-ins.
        std::vector<Registration> answers{registerWith(manager.get(), plugin, "same", password + "x"),
                                          registerWith(manager.get(), plugin, "same", password)};
        // The two registrars run on threads of their own and share the map and the password. The
        // lock covers just the storing, so registrations can still overlap.
        std::lock_guard<std::mutex> lock(mutex);
        registrations[program] = answers;
        usedPassword = password;
    });
    run();
    // Once the run is over no password is pending: a late plug-in is refused.
    Platform::ComPtr<FakePlugin> late(new FakePlugin());
    // Neither the password that worked during the run nor an empty one is accepted now. The
    // temporary holder keeps the manager alive until the whole expression is done.
    EXPECT_EQ(E_FAIL, registerWith(activeManager().get(), late.get(), "late", usedPassword).result);
    EXPECT_EQ(E_FAIL, registerWith(activeManager().get(), late.get(), "late", "").result);

    ASSERT_EQ(2u, registrations.size());
    for (const auto& entry : registrations) {
        SCOPED_TRACE(entry.first);
        EXPECT_EQ(E_FAIL, entry.second[0].result);
        EXPECT_TRUE(entry.second[0].key.empty());
        EXPECT_EQ(S_OK, entry.second[1].result);
        EXPECT_EQ(36u, entry.second[1].key.size());
    }
    EXPECT_NE(registrations["a/a.so"][1].key, registrations["b/b.so"][1].key);
    EXPECT_EQ(2u, core->getProcesses().size());
    EXPECT_EQ(2u, core->getPluginManagerCore()->pluginCount());
    // One wrong password from each of the two programs plus the two late attempts make four.
    EXPECT_EQ(4u, log.count("did not provide a valid password; registration failed"));
    EXPECT_EQ(2u, log.count("DEBUG - CoPluginManagerCore::doRegisterPlugin: plugin \"plugin same\" registered"));
    // The sum is zero only if both counts are, so refused passwords must be logged below the
    // warning level.
    EXPECT_EQ(0u, log.count("ERROR - ") + log.count("WARN  - "));

    // A key works through another manager object than its plug-in's, and
    // still after the plug-ins were shut down.
    auto createWithKey = [](const std::string& key) {
        Platform::ComPtr<ICoPluginManager> other;
        CoCreateInstance(CLSID_CoPluginManager, nullptr, CLSCTX_ALL, IID_ICoPluginManager, other.putVoid());
        Text keyText(key);
        Text id(kSessionManagerId);
        Platform::ComPtr<IUnknown> object;
        const HRESULT result = other ? other->createInterface(keyText.bstr, id.bstr, object.put()) : E_POINTER;
        return result == S_OK && object;
    };
    EXPECT_TRUE(createWithKey(registrations["b/b.so"][1].key));
    core->unloadPlugins();
    EXPECT_EQ(1, first->shutDowns.load());
    EXPECT_EQ(1, second->shutDowns.load());
    // No plug-in is left in the manager, yet the key issued to one of them must still work below.
    EXPECT_EQ(0u, core->getPluginManagerCore()->pluginCount());
    EXPECT_TRUE(createWithKey(registrations["a/a.so"][1].key));
}

// Tries bad arguments for registering first, then for creating interfaces. The valid registration
// comes last in the registrar, so its success shows that no refusal used up the pending password.
TEST_F(CoPluginManagerTest, RefusesHostileInputAndThePendingPasswordStays)
{
    QxTest::LogCapture log;
    Platform::ComPtr<FakePlugin> plugin(new FakePlugin());
    std::vector<HRESULT> refusals;
    Registration valid;
    std::vector<std::pair<std::string, HRESULT>> creations;
    makeCore({"a/a.so"}, [&](const std::string& program, const std::string& password) {
        Platform::ComPtr<ICoPluginManager> manager = activeManager();
        if (!manager) {
            ADD_FAILURE() << "no plug-in manager in the running-object table for " << program;
            return;
        }
        Info info("a");
        Text pass(password);
        BSTR key = nullptr;
        refusals.push_back(manager->registerPlugin(nullptr, &info.record, pass.bstr, &key));
        refusals.push_back(manager->registerPlugin(plugin.get(), nullptr, pass.bstr, &key));
        refusals.push_back(manager->registerPlugin(plugin.get(), &info.record, pass.bstr, nullptr));
        refusals.push_back(manager->registerPlugin(plugin.get(), &info.record, nullptr, &key));
        // A record whose strings are all null, together with a null password, must be refused like
        // any wrong password.
        ICoPluginInfo empty{};
        refusals.push_back(manager->registerPlugin(plugin.get(), &empty, nullptr, &key));
        valid = registerWith(manager.get(), plugin.get(), "a", password);
    });
    run();
    // A missing plug-in, record or key pointer is an invalid argument; a null password is merely a
    // wrong one, hence E_FAIL.
    EXPECT_EQ((std::vector<HRESULT>{E_INVALIDARG, E_INVALIDARG, E_INVALIDARG, E_FAIL, E_FAIL}), refusals);
    ASSERT_EQ(S_OK, valid.result);

    Platform::ComPtr<ICoPluginManager> manager = activeManager();
    ASSERT_TRUE(manager);
    struct Case
    {
        const char* key; // nullptr: a null BSTR
        const char* id;
    };
    // Keeps the key's characters in place while the table below points into them.
    const std::string given = valid.key;
    // The first three rows pair a bad key with the good id; the rest pair the good key with ids
    // that differ in case, lack the braces, name something else or are null. So each row has a
    // single reason to fail.
    const Case cases[] = {
        {"never-given", kSessionManagerId},
        {"", kSessionManagerId},
        {nullptr, kSessionManagerId},
        {given.c_str(), "{33d6b555-5dc3-4176-b239-d7787ec33e4a}"},
        {given.c_str(), "33D6B555-5DC3-4176-B239-D7787EC33E4A"},
        {given.c_str(), "::KvrPlugin::IIceSessionManager"},
        {given.c_str(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key ? c.key : "<null>") + " " + (c.id ? c.id : "<null>"));
        // Cleared for each case, so the single error counted below belongs to this one.
        log.clear();
        Text key;
        // Without a key text the BSTR stays null, which is a different input from the empty string
        // in the row before.
        if (c.key)
            key.bstr = KvrPlugin::stringToBstr(c.key);
        Text id;
        if (c.id)
            id.bstr = KvrPlugin::stringToBstr(c.id);
        // Just a recognisable non-null address that is never dereferenced. A refused
        // createInterface must leave the out-pointer as it was, unlike CoCreateInstance, which
        // sets it to null.
        IUnknown* untouched = reinterpret_cast<IUnknown*>(&log);
        IUnknown* object = untouched;
        EXPECT_EQ(E_FAIL, manager->createInterface(key.bstr, id.bstr, &object));
        EXPECT_EQ(untouched, object);
        EXPECT_EQ(1u, log.count("ERROR - CoPluginManagerCore::createInterface: unable to create interface"));
    }
    Text key(given);
    Text id(kSessionManagerId);
    // Key and id are both good here, so the null out-pointer is the only cause of the refusal.
    EXPECT_EQ(E_INVALIDARG, manager->createInterface(key.bstr, id.bstr, nullptr));
    EXPECT_EQ(E_INVALIDARG, manager->getSupportedInterfaces(nullptr));
}

// Shuts down one plug-in that refuses and one that calls the manager from inside its own shutDown.
TEST_F(CoPluginManagerTest, ShutDownCallsPluginsOutsideItsLockAndReportsARefusal)
{
    QxTest::LogCapture log;
    Platform::ComPtr<FakePlugin> refusing(new FakePlugin(E_FAIL));
    Platform::ComPtr<FakePlugin> callingBack(new FakePlugin());
    makeCore({"a/a.so", "b/b.so"}, [&](const std::string& program, const std::string& password) {
        Platform::ComPtr<ICoPluginManager> manager = activeManager();
        if (!manager) {
            ADD_FAILURE() << "no plug-in manager in the running-object table for " << program;
            return;
        }
        if (program == "a/a.so")
            registerWith(manager.get(), refusing.get(), "a", password);
        else
            registerWith(manager.get(), callingBack.get(), "b", password);
    });
    run();
    // A plug-in that asks its manager for something while it shuts down.
    Platform::ComPtr<ICoPluginManager> manager = activeManager();
    ASSERT_TRUE(manager);
    HRESULT calledBack = E_UNEXPECTED;
    // Runs while the manager is shutting this plug-in down; calledBack turns to S_OK only if the
    // manager answers such a nested call.
    callingBack->onShutDown = [&] {
        VARIANT list;
        VariantInit(&list);
        calledBack = manager->getSupportedInterfaces(&list);
        VariantClear(&list);
    };
    ASSERT_EQ(2u, core->getProcesses().size());

    KvrPlugin::CoPluginManagerCore* managerCore = core->getPluginManagerCore();
    // One refusal makes the whole result false, but both plug-ins are let go all the same. The
    // second call therefore finds nothing to do and succeeds, and each shutDowns count stays at 1.
    EXPECT_FALSE(managerCore->shutDown());
    EXPECT_EQ(1u, log.count("ERROR - CoPluginManagerCore::shutDown(): unknown error encountered; not all plugins "
                            "could be terminated"));
    // Checked before the second call, which does log this text.
    EXPECT_EQ(0u, log.count("successfully shut down all plugins"));
    EXPECT_TRUE(managerCore->shutDown());
    EXPECT_EQ(1u, log.count("DEBUG - CoPluginManagerCore::shutDown: successfully shut down all plugins"));
    EXPECT_EQ(1, refusing->shutDowns.load());
    EXPECT_EQ(1, callingBack->shutDowns.load());
    EXPECT_EQ(S_OK, calledBack);
    // The callback refers to locals that are destroyed before the plug-in holder, so it is dropped
    // while they still exist.
    callingBack->onShutDown = nullptr;
}

// Construction fails at each step of publishing the manager: the
// constructor raises, nothing stays registered or reachable.
struct CoreBuildCase
{
    // Becomes part of the test's name, where GoogleTest allows no spaces or punctuation.
    const char* name;
    Platform::ComOperation operation;
    // The exception's whole text, compared exactly.
    const char* message;
};

// GoogleTest finds this through the type's namespace and prints the name in its reports; without
// it, it would print the struct's raw bytes.
void PrintTo(const CoreBuildCase& c, std::ostream* out)
{
    *out << c.name;
}

class CoPluginControllerCoreBuildTest : public ::testing::TestWithParam<CoreBuildCase>
{
};

// Makes one operation fail, expects the constructor to throw that step's message, and compares the
// same kinds of counts as the fixture above, with class factories added.
TEST_P(CoPluginControllerCoreBuildTest, FailsWithNothingLeftRegistered)
{
    const CoreBuildCase& c = GetParam();
    const size_t classes = Platform::ComClassTable::registrationCount();
    const size_t entries = Platform::ComRunningObjectTable::entryCount();
    const int managers = KvrPlugin::IUnknownImpl<ICoPluginManager>::liveObjects();
    const int factories = KvrPlugin::IUnknownImpl<IClassFactory>::liveObjects();
    Platform::ComFaultInjection::arm(c.operation, E_OUTOFMEMORY);
    try {
        // No plug-in is loaded in this test, so an empty process-manager creator will do.
        KvrPlugin::CoPluginControllerCore core("/nonexistent/com", 1000, boost::make_shared<CoFactory>(),
                                               KvrPlugin::PluginControllerCore::ProcessManagerCreator());
        ADD_FAILURE() << "constructed";
    } catch (const KvrPlugin::PluginException& e) {
        EXPECT_STREQ(c.message, e.what());
    }
    // Disarmed before the checks, because a fault still armed could answer the CoCreateInstance
    // call below in place of the class table.
    Platform::ComFaultInjection::disarmAll();
    EXPECT_EQ(classes, Platform::ComClassTable::registrationCount());
    EXPECT_EQ(entries, Platform::ComRunningObjectTable::entryCount());
    EXPECT_EQ(managers, KvrPlugin::IUnknownImpl<ICoPluginManager>::liveObjects());
    EXPECT_EQ(factories, KvrPlugin::IUnknownImpl<IClassFactory>::liveObjects());
    int sentinel = 0;
    void* object = &sentinel;
    // With the class object withdrawn, the class is unknown again, and the running-object table
    // offers no manager either.
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstance(CLSID_CoPluginManager, nullptr, CLSCTX_ALL, IID_ICoPluginManager, &object));
    EXPECT_FALSE(activeManager());
}

// A new publishing step needs a row with its operation and exact message. The function at the end
// names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoPluginControllerCoreBuildTest,
    ::testing::Values(
        CoreBuildCase{"RegisterClassObject", Platform::ComOperation::RegisterClassObject,
                  "CoPluginControllerCore::CoPluginControllerCore: unable to register class object"},
        CoreBuildCase{"ResumeClassObjects", Platform::ComOperation::ResumeClassObjects,
                  "CoPluginControllerCore::CoPluginControllerCore: unable to resume class objects"},
        CoreBuildCase{"CreateInstance", Platform::ComOperation::CreateInstance,
                  "CoPluginControllerCore::CoPluginControllerCore: unable to create instance of CoPluginManager "
                  "for ROT"},
        CoreBuildCase{"RegisterActiveObject", Platform::ComOperation::RegisterActiveObject,
                  "CoPluginControllerCore::CoPluginControllerCore: unable to register active object"}),
    [](const ::testing::TestParamInfo<CoreBuildCase>& info) { return std::string(info.param.name); });

// The reference held here keeps the manager alive after the inner scope has destroyed its core. It
// is no longer published, must refuse to register a plug-in, and must still answer a question that
// needs no core.
TEST(CoPluginControllerCoreTest, AManagerHeldPastItsCoreRefusesRegistrations)
{
    Platform::ComPtr<ICoPluginManager> held;
    {
        KvrPlugin::CoPluginControllerCore core("/nonexistent/com", 1000, boost::make_shared<CoFactory>(),
                                               KvrPlugin::PluginControllerCore::ProcessManagerCreator());
        held = activeManager();
        ASSERT_TRUE(held);
    }
    EXPECT_FALSE(activeManager());
    Platform::ComPtr<FakePlugin> plugin(new FakePlugin());
    EXPECT_EQ(E_FAIL, registerWith(held.get(), plugin.get(), "late", "password").result);
    VARIANT list;
    VariantInit(&list);
    EXPECT_EQ(S_OK, held->getSupportedInterfaces(&list));
    VariantClear(&list);
}

} // namespace QxCoManagerTest
