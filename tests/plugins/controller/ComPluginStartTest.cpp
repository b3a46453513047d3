// Start runs and stops of the receiver's controller, whose component world
// is the default one, with copies of the real sample component plug-in
// library in a fresh plug-in folder (com/<name>/<name>.so, each told its
// mode): loaded into this process, started on threads of their own, reading
// the published descriptor and registering through the running-object
// table. The sample records what it saw in events.log beside it.
#include "ControllerFakes.h"
#include "PluginTestRoot.h"
#include "WaitingProcessManager.h"
#include "app/IcePropertiesBuilder.h"
#include "core/LogCapture.h"
#include "platform/ComClassFactory.h"
#include "plugins/CoPluginControllerCore.h"
#include "plugins/CoQxreceiverPluginsTypeInfo.h"
#include "plugins/IUnknownImpl.h"
#include "plugins/IcePluginControllerCore.h"
#include "plugins/ReceiverPluginController.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>


namespace QxComStartTest {

using QxPluginTest::FakeServantFactory;

// The controller's wait for a plug-in's registration. A run that ends on the
// registration gives it a hang guard. Where the wait runs out in full, the
// controller gets the plug-in only once the plug-in has got somewhere
// (WaitingProcessManager), so its slow start on a busy machine takes nothing
// from the wait: a plug-in that has done all it will (failed, or silent for
// good) is given up after a short wait; one that still has to register (and
// be refused) is handed over once its start has begun, and its wait leaves
// the registration a margin only a hang uses up.
const int kUntilRegistered = 60000;
const int kGivenUp = 100;
const int kPluginActsFirst = 15000;

Ice::CommunicatorPtr pluginCommunicator()
{
    Ice::InitializationData data;
    data.properties = Ice::createProperties();
    Receiver::IcePropertiesBuilder::setAnonymousLoopbackSsl(data.properties);
    return Ice::initialize(data);
}

struct Library
{
    const char* name;
    const char* source; // "sample", "no-entry" or "text"
    const char* mode;
    mode_t fileMode;
    std::vector<const char*> events; // lines events.log holds after the stop
    std::vector<const char*> absent; // lines it must not hold
    // Where it has got before the controller is handed its process.
    QxPluginTest::Reach reach = QxPluginTest::Reach::atOnce();
};

struct RunCase
{
    const char* name;
    std::vector<Library> libraries;
    size_t kept;
    // Every WARN or ERROR line the run writes: the texts that one line holds,
    // in that order, "*" between them.
    std::vector<const char*> logLines;
    int timeoutMs = kUntilRegistered;
};

// How many log lines hold the parts of pattern in order.
size_t linesMatching(const std::string& pattern)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (std::string::size_type star; (star = pattern.find('*', start)) != std::string::npos; start = star + 1)
        parts.push_back(pattern.substr(start, star - start));
    parts.push_back(pattern.substr(start));
    size_t count = 0;
    for (const std::string& line : QxTest::LogCapture::lines()) {
        std::string::size_type at = 0;
        bool all = true;
        for (const std::string& part : parts) {
            at = line.find(part, at);
            if (at == std::string::npos) {
                all = false;
                break;
            }
            at += part.size();
        }
        count += all ? 1 : 0;
    }
    return count;
}

void PrintTo(const RunCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string sourceOf(const Library& library)
{
    const std::string source = library.source;
    if (source == "sample")
        return QX_COM_SAMPLE_PLUGIN_PATH;
    if (source == "no-entry")
        return QX_NO_ENTRY_LIBRARY_PATH;
    return std::string();
}

class ComPluginStartTest : public ::testing::TestWithParam<RunCase>
{
};

TEST_P(ComPluginStartTest, KeepsWhatRegistersAndReleasesTheRest)
{
    const RunCase& c = GetParam();
    QxPluginTest::PluginTestRoot root("com");
    ASSERT_TRUE(root.valid()) << "no temporary folder";
    for (const Library& library : c.libraries)
        ASSERT_TRUE(root.add(library.name, std::string(library.name) + ".so", sourceOf(library), library.fileMode,
                             library.mode))
            << library.name;
    const int managers = KvrPlugin::IUnknownImpl<ICoPluginManager>::liveObjects();
    const int factories = KvrPlugin::IUnknownImpl<IClassFactory>::liveObjects();
    QxTest::LogCapture log;
    Ice::CommunicatorPtr communicator = pluginCommunicator();
    auto reachOf = [&c](const std::string& relativePath) {
        for (const Library& library : c.libraries)
            if (relativePath.rfind(std::string(library.name) + "/", 0) == 0)
                return library.reach;
        return QxPluginTest::Reach::atOnce();
    };
    std::shared_ptr<QxPluginTest::WaitingProcessManager> waiting;
    auto coCores = [&](const std::string& folder, int timeout,
                       const boost::shared_ptr<KvrPlugin::IPluginManagerServantFactory>& factory)
        -> std::shared_ptr<KvrPlugin::PluginControllerCore> {
        return std::make_shared<KvrPlugin::CoPluginControllerCore>(
            folder, timeout, factory, [&](const std::string& libraries) {
                waiting = std::make_shared<QxPluginTest::WaitingProcessManager>(
                    KvrPlugin::CoPluginControllerCore::libraryProcessManagers()(libraries), root, reachOf);
                return waiting;
            });
    };
    {
        Receiver::ReceiverPluginController controller(
            root.root(), c.timeoutMs, boost::make_shared<FakeServantFactory>(), communicator, coCores,
            KvrPlugin::PluginControllerCore::systemProcessManagers());
        EXPECT_TRUE(waiting) << "no start run";
        if (waiting)
            EXPECT_TRUE(waiting->unreached().empty()) << waiting->unreached().front() << " got nowhere";
        EXPECT_EQ(c.kept, controller.getCoCore()->getProcesses().size());
        EXPECT_TRUE(controller.getIceCore()->getProcesses().empty());
    }
    communicator->destroy();

    for (const Library& library : c.libraries) {
        SCOPED_TRACE(library.name);
        const std::string events = root.events(library.name);
        for (const char* line : library.events)
            EXPECT_NE(std::string::npos, events.find(std::string(line) + "\n")) << line << " in\n" << events;
        for (const char* line : library.absent)
            EXPECT_EQ(std::string::npos, events.find(line)) << line << " in\n" << events;
    }
    size_t problems = log.count("WARN  - ") + log.count("ERROR - ");
    for (const char* line : c.logLines)
        EXPECT_EQ(1u, linesMatching(line)) << line;
    EXPECT_EQ(c.logLines.size(), problems);
    EXPECT_EQ(managers, KvrPlugin::IUnknownImpl<ICoPluginManager>::liveObjects());
    EXPECT_EQ(factories, KvrPlugin::IUnknownImpl<IClassFactory>::liveObjects());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComPluginStartTest,
    ::testing::Values(
        RunCase{"Ok",
                {{"one", "sample", "ok", 0600, {"registered", "getSupportedInterfaces ::KvrPlugin::IIceSessionManager,"
                                                "{33D6B555-5DC3-4176-B239-D7787EC33E4A}", "shutDown", "released"}, {}}},
                1,
                {}},
        RunCase{"Wrong",
                {{"one", "sample", "wrong", 0600, {"registerPlugin refused", "released"}, {"registered", "shutDown"},
                  QxPluginTest::Reach::logged("mode wrong")}},
                0,
                {"WARN  - PluginControllerCore::startPlugin: unable to valid password; terminating plugin process"},
                kPluginActsFirst},
        RunCase{"Silent",
                {{"one", "sample", "silent", 0600, {"released"}, {"registered", "shutDown"},
                  QxPluginTest::Reach::logged("mode silent")}},
                0,
                {"ERROR - PluginControllerCore::startPlugin: plugin \"one/one.so\" is taking too long to respond"},
                kGivenUp},
        RunCase{"Fails",
                {{"one", "sample", "fails", 0600, {"mode fails"}, {"registered", "shutDown"},
                  QxPluginTest::Reach::end()}},
                0,
                {"ERROR - PluginLibraryProcess::run: plugin \"one/one.so\" could not create its plugin object: 0x80004005",
                 "ERROR - PluginControllerCore::startPlugin: plugin \"one/one.so\" terminated unexpectedly"},
                kGivenUp},
        RunCase{"SameIdTwice",
                {{"one", "sample", "same-id", 0600, {"registered", "shutDown", "released"}, {}},
                 {"two", "sample", "same-id", 0600, {"registered", "shutDown", "released"}, {}}},
                2,
                {}},
        RunCase{"NotStarted",
                {{"entryless", "no-entry", "ok", 0600, {}, {}},
                 {"text", "text", "ok", 0600, {}, {}},
                 {"writable", "sample", "ok", 0620, {}, {"mode"}},
                 {"zz", "sample", "ok", 0600, {"registered", "shutDown", "released"}, {}}},
                1,
                {"ERROR - ComPluginProcessManager::startPlugin(): plugin \"entryless/entryless.so\" could not be "
                 "started: *undefined symbol: QxGetPluginClassObject",
                 "ERROR - ComPluginProcessManager::startPlugin(): plugin \"text/text.so\" could not be started: ",
                 "writable.so: group or others may write it"}}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

} // namespace QxComStartTest
