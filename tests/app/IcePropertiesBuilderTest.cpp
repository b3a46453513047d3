// The receiver's Ice properties, the "config" files, and the two Ice hooks.
#include "app/IcePropertiesBuilder.h"
#include "LogCapture.h"
#include "SettingsTestSupport.h"
#include "app/IceConnectionStatistics.h"
#include "app/IceMessageLogger.h"
#include "app/KeloTransport.h"
#include "app/PropertyAccessors.h"

#include <Ice/Ice.h>
#include <IceSSL/IceSSL.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include <unistd.h>

namespace {

using Receiver::IcePropertiesBuilder;

// Answers ice_ping and nothing else.
class Pinged : public Ice::Blobject
{
public:
    // The operation name is not looked at: the same fixed reply goes out for any call, and
    // returning true reports success instead of a user exception.
    bool ice_invoke(const std::vector<Ice::Byte>&, std::vector<Ice::Byte>& out, const Ice::Current&) override
    {
        out = {6, 0, 0, 0, 1, 0};
        return true;
    }
};

class IcePropertiesBuilderTest : public ::testing::Test
{
protected:
    QxAppTest::TempHome home;
    QxAppTest::FreshSingletonStore store;

    // Writes the file under the fixed name "config", which build() looks for in each folder it is
    // given. A failed open ends only this helper, not the calling test.
    static void writeConfig(const QString& folder, const QByteArray& text)
    {
        // Closed by its destructor on return, so the text is on disk before build() reads it.
        QFile file(QDir(folder).filePath(QStringLiteral("config")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
};

TEST_F(IcePropertiesBuilderTest, PropertiesFromTheSettings)
{
    // Expected with and without a router. The rows below add only the keys that depend on the
    // router setting.
    const std::map<std::string, std::string> common = {
        {"Ice.Default.EncodingVersion", "1.0"},
        {"Ice.MessageSizeMax", "2048"},
        {"Ice.Override.ConnectTimeout", "5000"},
        // Closing a connection (shut-down included) waits at most this for a
        // Sender that still holds a call on it.
        {"Ice.Override.CloseTimeout", "2000"},
        {"Ice.Plugin.IceSSL", "IceSSL:createIceSSL"},
        {"IceSSL.VerifyPeer", "0"},
        {"IceSSL.Ciphers", "ADH:@SECLEVEL=0"},
        {"Ice.Plugin.IceKelo", "IceKelo:createIceKelo"},
        {"IceKelo.Ciphers", "ADH"},
        {"IceKelo.VerifyPeer", "0"},
        {"IceKelo.kelossl.keloQ.tlr", "250"},
        {"IceKelo.kelossl.keloQ.opMode", "1"},
        {"IceKelo.kelossl.keloUDP.ccMode", "1"},
        {"Ice.Default.Host", "127.0.0.1"},
        {"Ice.TCP.SndSize", "524288"},
        {"Ice.TCP.RcvSize", "524288"},
        {"Receiver.Endpoints", "ssl -p 0"},
        {"Ice.Warn.Connections", "0"},
        {"Ice.ThreadPool.Client.Size", "4"},
        {"Ice.ThreadPool.Client.SizeMax", "4"},
        {"Ice.ThreadPool.Client.SizeWarn", "0"},
        {"Ice.ThreadPool.Client.Serialize", "1"},
        {"Ice.ThreadPool.Server.Size", "4"},
        {"Ice.ThreadPool.Server.SizeMax", "4"},
        {"Ice.ThreadPool.Server.SizeWarn", "0"},
        {"Ice.ThreadPool.Server.Serialize", "1"},
        {"Ice.Trace.Network", "0"},
        {"Ice.Trace.Protocol", "0"},
        {"IceSSL.Trace.Security", "0"},
    };
    // Without a router, retries and connection monitoring are off. With one, both are on, and
    // heartbeats are sent on the connections.
    const struct
    {
        bool router;
        const char* routerName;
        std::map<std::string, std::string> expected;
    } rows[] = {
        {false,
         "",
         {{"Ice.RetryIntervals", "-1"}, {"Ice.ACM.Client.Timeout", "0"}, {"Ice.ACM.Server.Timeout", "0"}}},
        {true,
         "Gateway/router:ssl -h 10.0.0.1 -p 4064",
         {{"Ice.Default.Router", "Gateway/router:ssl -h 10.0.0.1 -p 4064"},
          {"Ice.RetryIntervals", "0"},
          {"Ice.ACM.Client.Timeout", "60"},
          {"Ice.ACM.Client.Close", "0"},
          {"Ice.ACM.Client.Heartbeat", "3"},
          {"Ice.ACM.Server.Timeout", "60"},
          {"Ice.ACM.Server.Close", "0"},
          {"Ice.ACM.Server.Heartbeat", "3"}}},
    };
    // Has to come back as IceKelo.kelossl.keloQ.tlr = 250 in the common table.
    Receiver::setIntProperty("Network.KvTarvo.KeloUdpTargetLossRate", 250);
    for (const auto& row : rows) {
        Receiver::setBoolProperty("Network.Router.IsEnabled", row.router);
        Receiver::setStringProperty("Network.Router.Name", row.routerName);
        std::map<std::string, std::string> expected = common;
        // insert() does not replace a key that is already present, so a row must not repeat a key
        // of the common table.
        expected.insert(row.expected.begin(), row.expected.end());

        // An empty folder list means that no config file is read, and the empty prefix selects
        // every property that is set.
        const Ice::PropertyDict actual = IcePropertiesBuilder::build({})->getPropertiesForPrefix("");
        // Exactly these: no deprecated ACM keys, no connection monitoring,
        // no router without the setting.
        const std::map<std::string, std::string> sorted(actual.begin(), actual.end());
        // Comparing whole maps also catches a property that should not be there, which checks on
        // single keys would miss.
        EXPECT_EQ(sorted, expected) << row.router;
    }
}

TEST_F(IcePropertiesBuilderTest, ConfigFilesFromTheProgramAndUserFoldersOnly)
{
    QTemporaryDir programFolder;
    QTemporaryDir userFolder;
    QTemporaryDir workingFolder;
    // Mixes keys that may be set with two that must be refused, so one bad line is shown not to
    // discard the rest of the file.
    writeConfig(programFolder.path(), "# machine\nIce.MessageSizeMax=4096\nIce.Plugin.Evil=Evil:createEvil\n"
                                      "Custom.Added=1\nIceKelo.kelossl.keloQ.tlr=7\n");
    // Sets the message size again to show which folder wins: 4096 from the program folder, then
    // 8192 from this one.
    writeConfig(userFolder.path(), "Ice.MessageSizeMax=8192\nIceSSL.Ciphers=NULL\nIceSSL.VerifyPeer=2\n");
    // This folder is not passed to build(), so its trace level of 3 must not appear.
    writeConfig(workingFolder.path(), "Ice.Trace.Network=3\n");

    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    // The working folder belongs to the whole process. It is put back right after build(), before
    // any check that could end the test early.
    ASSERT_EQ(::chdir(workingFolder.path().toUtf8().constData()), 0);
    QxAppTest::LogCapture log;
    // Files are read in the order of this list, and a later value replaces an earlier one.
    const Ice::PropertiesPtr properties =
        IcePropertiesBuilder::build({programFolder.path().toStdString(), userFolder.path().toStdString()});
    ASSERT_EQ(::chdir(previous), 0);

    EXPECT_EQ(properties->getProperty("Ice.MessageSizeMax"), "8192");
    EXPECT_EQ(properties->getProperty("Custom.Added"), "1");
    // The transport values come from the settings only.
    EXPECT_EQ(properties->getProperty("IceKelo.kelossl.keloQ.tlr"),
              IcePropertiesBuilder::build({})->getProperty("IceKelo.kelossl.keloQ.tlr"));
    // Refused and not set by the settings either, so the property reads as empty.
    EXPECT_EQ(properties->getProperty("Ice.Plugin.Evil"), "");
    EXPECT_EQ(properties->getProperty("IceSSL.Ciphers"), "ADH:@SECLEVEL=0");
    EXPECT_EQ(properties->getProperty("IceSSL.VerifyPeer"), "0");
    // The value from the settings, not the 3 from the working folder.
    EXPECT_EQ(properties->getProperty("Ice.Trace.Network"), "0");

    const std::string programConfig = programFolder.path().toStdString() + "/config";
    const std::string userConfig = userFolder.path().toStdString() + "/config";
    // A refusal leaves one warning that names both the key and the file it came from.
    EXPECT_EQ(log.count("WARN  - IcePropertiesBuilder::loadConfigFile: refused Ice.Plugin.Evil in " +
                        programConfig),
              1);
    EXPECT_EQ(log.count("WARN  - IcePropertiesBuilder::loadConfigFile: refused IceKelo.kelossl.keloQ.tlr in " +
                        programConfig),
              1);
    EXPECT_EQ(
        log.count("WARN  - IcePropertiesBuilder::loadConfigFile: refused IceSSL.Ciphers in " + userConfig),
        1);
    EXPECT_EQ(
        log.count("WARN  - IcePropertiesBuilder::loadConfigFile: refused IceSSL.VerifyPeer in " + userConfig),
        1);

    // The program's default folders never include the working folder.
    for (const std::string& folder : IcePropertiesBuilder::getConfigFolders())
        EXPECT_NE(QDir(QString::fromStdString(folder)).canonicalPath(), workingFolder.path());
    // The user's folder comes last, which is the position that wins when two files set the same
    // key.
    EXPECT_EQ(IcePropertiesBuilder::getConfigFolders().back(), home.configPath().toStdString() + "/Vexholm");
}

TEST_F(IcePropertiesBuilderTest, ConfigFilesCannotRerouteAdministerOrRetuneTheTransports)
{
    const struct
    {
        const char* key;
        bool refused;
    } rows[] = {
        {"Ice.Default.Router", true},
        {"Ice.Default.Router.PreferSecure", true},
        {"Ice.Admin.Endpoints", true},
        {"Ice.Admin.InstanceName", true},
        {"IceKelo.kelossl.keloQ.tlr", true},
        {"IceKelo.Trace", true},
        {"Ice.Plugin.Evil", true},
        {"IceSSL.VerifyPeer", true},
        {"Ice.Default.RouterX", false},
        {"Ice.Default.Locator", false},
        {"Ice.AdminX", false},
        {"Ice.MessageSizeMax", false},
        {"IceKeloX.Value", false},
    };
    QTemporaryDir folder;
    QByteArray text;
    // Every key gets the same value, so finding "from-file" shows at once that a line was taken.
    // The text need not suit the key, since no communicator is created from it.
    for (const auto& row : rows)
        text += QByteArray(row.key) + "=from-file\n";
    writeConfig(folder.path(), text);

    QxAppTest::LogCapture log;
    // What the settings alone give, as the reference for refused keys: IceSSL.VerifyPeer must stay
    // "0", and a key the settings do not set must stay empty.
    const Ice::PropertiesPtr plain = IcePropertiesBuilder::build({});
    const Ice::PropertiesPtr properties = IcePropertiesBuilder::build({folder.path().toStdString()});
    for (const auto& row : rows) {
        if (row.refused) {
            EXPECT_EQ(properties->getProperty(row.key), plain->getProperty(row.key)) << row.key;
            // The " in " after the key keeps "Ice.Default.Router" from also matching the line for
            // "Ice.Default.Router.PreferSecure", which would make the count 2.
            EXPECT_EQ(log.count(std::string("refused ") + row.key + " in "), 1) << row.key;
        } else {
            EXPECT_EQ(properties->getProperty(row.key), "from-file") << row.key;
        }
        // The predicate must agree with what loading the file really did.
        EXPECT_EQ(IcePropertiesBuilder::isRefusedConfigKey(row.key), row.refused) << row.key;
    }
}

TEST_F(IcePropertiesBuilderTest, CommandLineOptionsAndCertificateAuthority)
{
    const struct
    {
        std::vector<std::string> arguments;
        std::vector<std::string> remaining;
        std::string messageSize;
        std::string ciphers;
        std::string verifyPeer;
    } rows[] = {
        {{"qxreceiver", "-nosplash", "--Ice.MessageSizeMax=100"},
         {"qxreceiver", "-nosplash"},
         "100",
         "ADH:@SECLEVEL=0",
         "0"},
        {{"qxreceiver", "--IceSSL.CAs=/etc/ssl/sender-ca.pem", "-v"},
         {"qxreceiver", "-v"},
         "2048",
         "HIGH:ADH:@SECLEVEL=0",
         "1"},
    };
    for (const auto& row : rows) {
        // argv needs writable characters. The copies must not be resized after this, because argv
        // points into them.
        std::vector<std::string> copies = row.arguments;
        std::vector<char*> argv;
        for (std::string& copy : copies)
            argv.push_back(&copy[0]);
        // As in main(), a null pointer follows the last argument and is not counted in argc.
        argv.push_back(nullptr);
        int argc = static_cast<int>(copies.size());

        // Takes argc by reference and removes the options it uses: "qxreceiver --IceSSL.CAs=...
        // -v" goes in as 3 arguments and comes out as 2, with "-v" moved to index 1.
        const Ice::InitializationData data = IcePropertiesBuilder::makeInitializationData(argc, argv.data());
        // Asserted, because the loop below indexes the expected list by argc.
        ASSERT_EQ(argc, static_cast<int>(row.remaining.size()));
        for (int i = 0; i < argc; ++i)
            EXPECT_EQ(argv[i], row.remaining[i]);
        EXPECT_EQ(data.properties->getProperty("Ice.MessageSizeMax"), row.messageSize);
        // Naming a certificate authority adds HIGH to the cipher list and turns peer verification
        // from "0" to "1"; the row without one keeps the anonymous setting.
        EXPECT_EQ(data.properties->getProperty("IceSSL.Ciphers"), row.ciphers);
        EXPECT_EQ(data.properties->getProperty("IceSSL.VerifyPeer"), row.verifyPeer);
        EXPECT_NE(dynamic_cast<Utilities::IceConnectionStatistics*>(data.observer.get()), nullptr);
        EXPECT_NE(dynamic_cast<Utilities::IceMessageLogger*>(data.logger.get()), nullptr);
    }
}

// Two communicators with the receiver's own properties talk anonymous TLS at
// encoding 1.0, with both plug-ins loaded; the observer counts the bytes.
TEST_F(IcePropertiesBuilderTest, ReceiverPropertiesConnectOverAnonymousTls)
{
    // Has to come before the first communicator, since the properties name this plug-in and Ice
    // loads it during initialize().
    ASSERT_TRUE(Receiver::KeloTransport::preloadPlugin(QX_ICEKELO_FOLDER));
    // The counters are static and taking them resets them, so bytes from earlier tests are dropped
    // here.
    Utilities::IceConnectionStatistics::takeBytesSent();
    Utilities::IceConnectionStatistics::takeBytesReceived();

    auto makeCommunicator = [] {
        Ice::InitializationData data;
        data.properties = IcePropertiesBuilder::build({});
        // Puts a limit of 60 seconds on a call, so a connection that hangs fails the test instead
        // of blocking it.
        data.properties->setProperty("Ice.Default.InvocationTimeout", "60000");
        data.observer = new Utilities::IceConnectionStatistics();
        data.logger = new Utilities::IceMessageLogger();
        return Ice::initialize(data);
    };
    Ice::CommunicatorPtr server = makeCommunicator();
    Ice::CommunicatorPtr client = makeCommunicator();
    // Checks inside this block are EXPECT and not ASSERT, because the early return of an ASSERT
    // would skip the destroy() calls.
    try {
        Ice::ObjectAdapterPtr adapter =
            server->createObjectAdapterWithEndpoints("Server", "ssl -h 127.0.0.1 -p 0");
        adapter->activate();
        const Ice::ObjectPrx served = adapter->add(new Pinged(), Ice::stringToIdentity("pinged"));
        // A proxy belongs to its communicator, so it goes to the client as text, which carries the
        // port the system chose for "-p 0".
        const std::string text = server->proxyToString(served);
        EXPECT_NE(text.find("-e 1.0:ssl -h 127.0.0.1"), std::string::npos) << text;

        const Ice::ObjectPrx proxy = client->stringToProxy(text);
        // Returns only when the reply has arrived, so the connection is up and bytes have gone
        // both ways before it is examined.
        proxy->ice_ping();
        const Ice::ConnectionInfoPtr info = proxy->ice_getConnection()->getInfo();
        // The cast gives null for a connection that is not SSL.
        EXPECT_TRUE(IceSSL::ConnectionInfoPtr::dynamicCast(info));
    } catch (...) {
        client->destroy();
        server->destroy();
        throw;
    }
    // Both are destroyed before the counters are read, so no closing traffic can add bytes between
    // the checks below.
    client->destroy();
    server->destroy();

    EXPECT_GT(Utilities::IceConnectionStatistics::takeBytesSent(), 0u);
    EXPECT_GT(Utilities::IceConnectionStatistics::takeBytesReceived(), 0u);
    // The first take emptied the counter, so a second one finds nothing.
    EXPECT_EQ(Utilities::IceConnectionStatistics::takeBytesSent(), 0u);
}

TEST(IceMessageLoggerTest, LinesAndLevels)
{
    const Ice::LoggerPtr logger = new Utilities::IceMessageLogger();
    {
        // Captures from the debug level up, so all four messages are recorded. The block ends this
        // capture before the next one starts with another level.
        QxAppTest::LogCapture log(TRACE_DEBUG);
        logger->print("printed");
        logger->trace("Network", "traced");
        logger->warning("warned");
        logger->error("failed");
        const std::vector<std::string> lines = log.lines();
        // Only the ends of the lines, since what the log puts before the level is not compared.
        const char* const expected[] = {
            "DEBUG - Utilities::IceMessageLogger: printed\n",
            "DEBUG - Utilities::IceMessageLogger: Network traced\n",
            "DEBUG - Utilities::IceMessageLogger: warned\n",
            "ERROR - Utilities::IceMessageLogger: failed\n",
        };
        // Guards the index into the expected array, which has four entries.
        ASSERT_EQ(lines.size(), 4u);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string tail = expected[i];
            // A line shorter than the expected text would make the unsigned subtraction below wrap
            // around.
            ASSERT_GE(lines[i].size(), tail.size());
            EXPECT_EQ(lines[i].substr(lines[i].size() - tail.size()), tail);
        }
    }
    {
        // A warning from Ice is written at debug level, so at this level only the error remains of
        // the three messages.
        QxAppTest::LogCapture log(TRACE_INFO);
        logger->trace("Network", "traced");
        logger->warning("warned");
        logger->error("failed");
        EXPECT_EQ(log.lines().size(), 1u);
    }
    // The prefix is ignored and the same logger comes back, so its own prefix stays empty.
    EXPECT_EQ(logger->cloneWithPrefix("prefix"), logger);
    EXPECT_EQ(logger->getPrefix(), "");
}

} // namespace
