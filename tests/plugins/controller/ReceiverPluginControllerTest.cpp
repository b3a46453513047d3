// The controller's construction: a world that cannot be built leaves the
// constructor as PluginException and no plug-in of either world starts.
#include "ControllerFakes.h"
#include "app/IcePropertiesBuilder.h"
#include "core/LogCapture.h"
#include "plugins/ReceiverPluginController.h"
#include "support/IceTestSupport.h"

#include <gtest/gtest.h>

namespace {

using QxPluginTest::FakeServantFactory;

// One way for the construction to fail. The flags pick the cause: comFails swaps in a core creator
// that throws, and sslLoaded false leaves the communicator without the TLS properties.
struct BuildCase
{
    const char* name;
    bool comFails;
    bool sslLoaded;
    // A null pointer skips the log check for that case.
    const char* logLine;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const BuildCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReceiverPluginControllerBuildTest : public ::testing::TestWithParam<BuildCase>
{
};

TEST_P(ReceiverPluginControllerBuildTest, FailsWholeAndStartsNothing)
{
    const BuildCase& c = GetParam();
    QxTest::LogCapture log;
    Ice::InitializationData data;
    data.properties = Ice::createProperties();
    if (c.sslLoaded)
        Receiver::IcePropertiesBuilder::setAnonymousLoopbackSsl(data.properties);
    Ice::CommunicatorPtr communicator = Ice::initialize(data);
    int runs = 0;
    // Counts the requests for a process manager. Its null result is never meant to be used,
    // because the test expects zero requests.
    auto processManagers = [&runs](const std::string&) -> std::shared_ptr<KvrPlugin::IPluginProcessManager> {
        ++runs;
        return nullptr;
    };
    KvrPlugin::PluginController::CoCoreCreator coCores = KvrPlugin::PluginController::nullCoCores();
    if (c.comFails)
        coCores = [](const std::string&, int, const boost::shared_ptr<KvrPlugin::IPluginManagerServantFactory>&)
            -> std::shared_ptr<KvrPlugin::PluginControllerCore> {
            throw KvrPlugin::PluginException("no class object");
        };
    EXPECT_THROW(Receiver::ReceiverPluginController("/nonexistent", 1000, boost::make_shared<FakeServantFactory>(),
                                                    communicator, coCores, processManagers),
                 KvrPlugin::PluginException);
    EXPECT_EQ(0, runs);
    if (c.logLine)
        EXPECT_TRUE(log.contains(c.logLine)) << c.logLine;
    // Ice wants a communicator destroyed explicitly before its last reference goes; the failed
    // constructor leaves that to the test.
    communicator->destroy();
}

// Each case isolates one cause: the first has TLS loaded, so just the throwing creator can fail
// it; the second keeps nullCoCores and lacks TLS.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiverPluginControllerBuildTest,
    ::testing::Values(BuildCase{"ComponentWorldFails", true, true, nullptr},
                      BuildCase{"NoSecureTransport", false, false,
                                "IcePluginControllerCore::IcePluginControllerCore: unable to create adapter and/or "
                                "PluginManager servant"}),
    [](const ::testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

} // namespace
