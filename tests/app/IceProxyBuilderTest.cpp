/*
 * Drives IceProxyBuilder with proxies parsed from text by the fixture's communicator and compares
 * the result as Ice prints it, character by character. The first tests cover static functions,
 * which rewrite host and port or read addresses from a connection. The table of transforms covers
 * the other path, where add calls queue work on a builder and build() applies it in the order it
 * was added. The log capture lives for a whole test, so line counts depend on everything done
 * since it was last cleared.
 */
#include "IceAppTestSupport.h"

#include "app/IceProxyBuilder.h"
#include "core/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Utilities::IceProxyBuilder;

// The capture is declared before the communicator, so it is already there while the communicator
// is made and still there when the destructor's body destroys it. Keep this order.
class IceProxyBuilderTest : public ::testing::Test
{
protected:
    IceProxyBuilderTest() : communicator(QxTest::makeIceCommunicator(QxAppTest::sslProperties())) {}
    // Ice wants destroy() called on a communicator before its last reference goes; letting go of
    // the handle does not do it.
    ~IceProxyBuilderTest() override { communicator->destroy(); }

    Ice::ObjectPrx proxy(const std::string& text) { return communicator->stringToProxy(text); }
    std::string text(const Ice::ObjectPrx& proxy) { return communicator->proxyToString(proxy); }

    QxTest::LogCapture log;
    Ice::CommunicatorPtr communicator;
};

// In these texts the -t before the first colon is the proxy's two-way mode, while the -t after a
// port is that endpoint's timeout in milliseconds.
struct RewriteCase
{
    const char* name;
    const char* proxy;
    const char* host;
    const char* port;
    // Has to be written in the full form Ice prints, with mode, encoding and timeouts spelled out,
    // since the comparison is on text.
    const char* expected;
};

TEST_F(IceProxyBuilderTest, ReplaceHostAndPortRewritesEveryEndpointAndKeepsTheRest)
{
    const std::vector<RewriteCase> cases = {
        {"one endpoint", "ident -t -e 1.0:ssl -h 10.0.0.5 -p 4000 -t 60000", "192.0.2.7", "42966",
         "ident -t -e 1.0:ssl -h 192.0.2.7 -p 42966 -t 60000"},
        {"every endpoint, other options kept",
         "ident -t -e 1.0:ssl -h 10.0.0.5 -p 4000 -t 60000:tcp -h sender.example -p 4001 --sourceAddress "
         "10.0.0.1 "
         "-t 30000 -z",
         "192.0.2.7", "42966",
         "ident -t -e 1.0:ssl -h 192.0.2.7 -p 42966 -t 60000:tcp -h 192.0.2.7 -p 42966 --sourceAddress "
         "10.0.0.1 "
         "-t 30000 -z"},
        {"quoted IPv6 host replaced whole", "ident -t -e 1.0:ssl -h \"::1\" -p 4000 -t 60000", "192.0.2.7",
         "42966", "ident -t -e 1.0:ssl -h 192.0.2.7 -p 42966 -t 60000"},
        {"IPv6 host written quoted", "ident -t -e 1.0:ssl -h 10.0.0.5 -p 4000 -t 60000", "2001:db8::7",
         "42966", "ident -t -e 1.0:ssl -h \"2001:db8::7\" -p 42966 -t 60000"},
        {"host with a final dot replaced whole", "ident -t -e 1.0:ssl -h sender.example. -p 4000 -t 60000",
         "192.0.2.7", "42966", "ident -t -e 1.0:ssl -h 192.0.2.7 -p 42966 -t 60000"},
        {"proxy options kept", "ident -f screen -o -s -e 1.0:ssl -h 10.0.0.5 -p 4000 -t 60000", "192.0.2.7",
         "1", "ident -f screen -o -s -e 1.0:ssl -h 192.0.2.7 -p 1 -t 60000"},
        {"indirect proxy unchanged", "ident -t -e 1.0 @ SenderAdapter", "192.0.2.7", "42966",
         "ident -t -e 1.0 @ SenderAdapter"},
    };
    for (const RewriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Ice::ObjectPrx result = IceProxyBuilder::replaceHostAndPort(proxy(c.proxy), c.host, c.port);
        EXPECT_EQ(c.expected, text(result));
        EXPECT_EQ(c.expected, text(proxy(text(result)))); // the text parses back to the same proxy
    }
}

TEST_F(IceProxyBuilderTest, ReplaceHostAndPortLogsWhetherTheProxyChanged)
{
    const std::string original = "ident -t -e 1.0:ssl -h 10.0.0.5 -p 4000 -t 60000";
    IceProxyBuilder::replaceHostAndPort(proxy(original), "10.0.0.5", 4000);
    EXPECT_EQ(1u,
              log.count("DEBUG - IceProxyBuilder::replaceHostAndPort - original Proxy was not modified: " +
                        original));

    // Drops the first call's lines; without this the last check of the test would still find the
    // "not modified" line from above.
    QxTest::LogCapture::clear();
    const Ice::ObjectPrx moved = IceProxyBuilder::replaceHostAndPort(proxy(original), "192.0.2.7", 42966);
    EXPECT_EQ("ident -t -e 1.0:ssl -h 192.0.2.7 -p 42966 -t 60000", text(moved));
    EXPECT_EQ(1u, log.count("DEBUG - IceProxyBuilder::replaceHostAndPort - original Proxy: " + original));
    EXPECT_EQ(1u, log.count("DEBUG - IceProxyBuilder::replaceHostAndPort - modifiedProxy: " + text(moved)));
    EXPECT_EQ(0u, log.count("not modified"));
}

TEST_F(IceProxyBuilderTest, ReplaceHostAndPortRefusesWhatIceDoesNotAccept)
{
    const Ice::ObjectPrx original = proxy("ident -t -e 1.0:ssl -h 10.0.0.5 -p 4000 -t 60000");
    // The pairs are a port that is no number, a port above 65535, and ports or hosts carrying text
    // that would read as a further endpoint option. In the last pair the quote inside the host
    // would end a quoted host early and leave -z outside it. Each must end in the parse exception,
    // not in a proxy with an added option.
    const std::vector<std::pair<std::string, std::string>> bad = {{"192.0.2.7", "abc"},
                                                                  {"192.0.2.7", "70000"},
                                                                  {"192.0.2.7", "1 -z"},
                                                                  {"192.0.2.7 -z", "42966"},
                                                                  {"evil\" -z \"", "42966"}};
    for (const auto& hostAndPort : bad) {
        SCOPED_TRACE(hostAndPort.first + " / " + hostAndPort.second);
        EXPECT_THROW(IceProxyBuilder::replaceHostAndPort(original, hostAndPort.first, hostAndPort.second),
                     Ice::EndpointParseException);
    }
}

TEST_F(IceProxyBuilderTest, ConnectionAddressesComeFromTheIpLayerOfAnSslConnection)
{
    QxAppTest::SslSender sender(new QxAppTest::FakeSenderSecurity());
    const Ice::ObjectPrx senderProxy =
        proxy("SenderImpl:ssl -h 127.0.0.1 -p " + std::to_string(sender.port()));
    senderProxy->ice_ping();
    const Ice::ConnectionPtr connection = senderProxy->ice_getConnection();
    // The test rests on this condition: if the outer information were already of the IP kind, the
    // address functions could pass without going down to the layer below SSL.
    ASSERT_FALSE(Ice::IPConnectionInfoPtr::dynamicCast(connection->getInfo()))
        << "an SSL connection's own information carries no addresses";

    // Both ends are on the loopback address, so only the port checked further down tells the
    // remote side from the local one.
    EXPECT_EQ("127.0.0.1", IceProxyBuilder::getLocalIpAddressFromConnection(connection));
    EXPECT_EQ("127.0.0.1", IceProxyBuilder::getRemoteIpAddressFromConnection(connection));
    EXPECT_EQ("127.0.0.1:" + std::to_string(sender.port()),
              IceProxyBuilder::getRemoteIpAddressAndPortFromConnection(connection));
    EXPECT_EQ(
        1u,
        log.count("DEBUG - IceProxyBuilder::getLocalIpAddressFromConnection: localIpAddress: 127.0.0.1\n"));
    EXPECT_EQ(1u,
              log.count("DEBUG - IceProxyBuilder::getRemoteIpAddressAndPortFromConnection: remoteIpAddress: "
                        "127.0.0.1:" +
                        std::to_string(sender.port())));
}

// Missing IP information gives an empty string and one ERROR line under the called function's own
// name, while a null connection makes the call throw.
TEST_F(IceProxyBuilderTest, ConnectionWithoutIpInformationGivesEmptyAddresses)
{
    const Ice::ConnectionPtr connection = QxAppTest::FakeConnection::withoutIpInfo();
    EXPECT_EQ("", IceProxyBuilder::getLocalIpAddressFromConnection(connection));
    EXPECT_EQ("", IceProxyBuilder::getRemoteIpAddressFromConnection(connection));
    EXPECT_EQ("", IceProxyBuilder::getRemoteIpAddressAndPortFromConnection(connection));
    for (const char* method : {"getLocalIpAddressFromConnection", "getRemoteIpAddressFromConnection",
                               "getRemoteIpAddressAndPortFromConnection"}) {
        EXPECT_EQ(1u, log.count(std::string("ERROR - IceProxyBuilder::") + method +
                                ": could not retrieve Info from Ice connection \n"))
            << method;
    }
    EXPECT_THROW(IceProxyBuilder::getLocalIpAddressFromConnection(nullptr), IceUtil::NullHandleException);
}

struct TransformCase
{
    const char* name;
    const char* proxy;
    std::function<void(IceProxyBuilder&)> add;
    const char* expected;
};

TEST_F(IceProxyBuilderTest, TransformsRewriteEndpoints)
{
    const Ice::ConnectionPtr local = QxAppTest::FakeConnection::withLocalAddress("192.0.2.9");
    // With an empty address append and insert add nothing, and the filter keeps every endpoint
    // instead of removing them all for lack of a match.
    const Ice::ConnectionPtr noAddress = QxAppTest::FakeConnection::withLocalAddress("");
    const char* const one = "ident -t -e 1.0:ssl -h 10.0.0.5 -p 4000 -t 60000";
    const char* const two =
        "ident -t -e 1.0:ssl -h 10.0.0.5 -p 4000 -t 60000:tcp -h 10.0.0.6 -p 4001 -t 60000";
    const std::vector<TransformCase> cases = {
        {"append local address", one, [&](IceProxyBuilder& b) { b.addAppendLocalAddress(local); },
         "ident -t -e 1.0:ssl -h 10.0.0.5 -p 4000 -t 60000:ssl -h 192.0.2.9 -p 4000 -t 60000"},
        {"append copies the last endpoint", two, [&](IceProxyBuilder& b) { b.addAppendLocalAddress(local); },
         "ident -t -e 1.0:ssl -h 10.0.0.5 -p 4000 -t 60000:tcp -h 10.0.0.6 -p 4001 -t 60000:tcp -h 192.0.2.9 "
         "-p "
         "4001 -t 60000"},
        {"append: a longer host is another host", "ident -t -e 1.0:ssl -h 192.0.2.90 -p 4000 -t 60000",
         [&](IceProxyBuilder& b) { b.addAppendLocalAddress(local); },
         "ident -t -e 1.0:ssl -h 192.0.2.90 -p 4000 -t 60000:ssl -h 192.0.2.9 -p 4000 -t 60000"},
        {"append: address only in a source address",
         "ident -t -e 1.0:tcp -h 10.0.0.5 -p 4000 --sourceAddress 192.0.2.9 -t 60000",
         [&](IceProxyBuilder& b) { b.addAppendLocalAddress(local); },
         "ident -t -e 1.0:tcp -h 10.0.0.5 -p 4000 --sourceAddress 192.0.2.9 -t 60000:tcp -h 192.0.2.9 -p "
         "4000 --sourceAddress 192.0.2.9 -t 60000"},
        {"append: an endpoint has the address", "ident -t -e 1.0:ssl -h 192.0.2.9 -p 4000 -t 60000",
         [&](IceProxyBuilder& b) { b.addAppendLocalAddress(local); },
         "ident -t -e 1.0:ssl -h 192.0.2.9 -p 4000 -t 60000"},
        {"append: empty local address", one, [&](IceProxyBuilder& b) { b.addAppendLocalAddress(noAddress); },
         one},
        {"append: no endpoints", "ident -t -e 1.0 @ A",
         [&](IceProxyBuilder& b) { b.addAppendLocalAddress(local); }, "ident -t -e 1.0 @ A"},
        {"insert local address", one, [&](IceProxyBuilder& b) { b.addInsertLocalAddress(local); },
         "ident -t -e 1.0:ssl -h 192.0.2.9 -p 4000 -t 60000:ssl -h 10.0.0.5 -p 4000 -t 60000"},
        {"insert carries the later endpoints along", two,
         [&](IceProxyBuilder& b) { b.addInsertLocalAddress(local); },
         "ident -t -e 1.0:ssl -h 192.0.2.9 -p 4000 -t 60000:tcp -h 10.0.0.6 -p 4001 -t 60000:ssl -h 10.0.0.5 "
         "-p "
         "4000 -t 60000:tcp -h 10.0.0.6 -p 4001 -t 60000"},
        {"insert: empty local address", one, [&](IceProxyBuilder& b) { b.addInsertLocalAddress(noAddress); },
         one},
        {"insert: a longer host is another host", "ident -t -e 1.0:ssl -h 192.0.2.90 -p 4000 -t 60000",
         [&](IceProxyBuilder& b) { b.addInsertLocalAddress(local); },
         "ident -t -e 1.0:ssl -h 192.0.2.9 -p 4000 -t 60000:ssl -h 192.0.2.90 -p 4000 -t 60000"},
        {"insert: a later endpoint has the address", "ident -t -e 1.0:ssl -h 10.0.0.5 -p 4000 -t 60000:tcp -h "
         "192.0.2.9 -p 4001 -t 60000",
         [&](IceProxyBuilder& b) { b.addInsertLocalAddress(local); },
         "ident -t -e 1.0:ssl -h 10.0.0.5 -p 4000 -t 60000:tcp -h 192.0.2.9 -p 4001 -t 60000"},
        {"filter keeps local endpoints",
         "ident -t -e 1.0:ssl -h 192.0.2.9 -p 1 -t 60000:ssl -h 10.0.0.5 -p 2 -t 60000:tcp -h 192.0.2.9 -p 3 "
         "-t "
         "60000",
         [&](IceProxyBuilder& b) { b.addLocalConnectionFilter(local); },
         "ident -t -e 1.0:ssl -h 192.0.2.9 -p 1 -t 60000:tcp -h 192.0.2.9 -p 3 -t 60000"},
        {"filter without a match", two, [&](IceProxyBuilder& b) { b.addLocalConnectionFilter(local); },
         "ident -t -e 1.0"},
        {"filter: longer hosts and source addresses are other hosts",
         "ident -t -e 1.0:ssl -h 192.0.2.90 -p 1 -t 60000:tcp -h 10.0.0.5 -p 2 --sourceAddress 192.0.2.9 "
         "-t 60000:ssl -h 192.0.2.9 -p 3 -t 60000",
         [&](IceProxyBuilder& b) { b.addLocalConnectionFilter(local); },
         "ident -t -e 1.0:ssl -h 192.0.2.9 -p 3 -t 60000"},
        {"filter with an empty address keeps all", two,
         [&](IceProxyBuilder& b) { b.addLocalConnectionFilter(noAddress); }, two},
        {"published endpoints go first", one,
         [](IceProxyBuilder& b) { b.addPublishedEndpoints("tcp -h 192.0.2.1 -p 9000:"); },
         "ident -t -e 1.0:tcp -h 192.0.2.1 -p 9000 -t 60000:ssl -h 10.0.0.5 -p 4000 -t 60000"},
        {"published endpoints without a final colon", one,
         [](IceProxyBuilder& b) { b.addPublishedEndpoints("tcp -h 192.0.2.1 -p 9000"); },
         "ident -t -e 1.0:tcp -h 192.0.2.1 -p 9000 -t 60000:ssl -h 10.0.0.5 -p 4000 -t 60000"},
        {"published endpoints on a proxy without endpoints", "ident -t -e 1.0",
         [](IceProxyBuilder& b) { b.addPublishedEndpoints("tcp -h 192.0.2.1 -p 9000:"); },
         "ident -t -e 1.0:tcp -h 192.0.2.1 -p 9000 -t 60000"},
        {"empty published endpoints", one, [](IceProxyBuilder& b) { b.addPublishedEndpoints(""); }, one},
        {"replace address keeps one endpoint", two,
         [](IceProxyBuilder& b) { b.addReplaceAddress("192.0.2.7"); },
         "ident -t -e 1.0:ssl -h 192.0.2.7 -p 4000 -t 60000"},
        {"replace address with IPv6", one, [](IceProxyBuilder& b) { b.addReplaceAddress("2001:db8::7"); },
         "ident -t -e 1.0:ssl -h \"2001:db8::7\" -p 4000 -t 60000"},
        {"replace address without endpoints", "ident -t -e 1.0 @ A",
         [](IceProxyBuilder& b) { b.addReplaceAddress("192.0.2.7"); }, "ident -t -e 1.0 @ A"},
        {"transforms apply in order", two,
         [](IceProxyBuilder& b) {
             b.addReplaceAddress("192.0.2.7");
             b.addPublishedEndpoints("tcp -h 192.0.2.1 -p 9000:");
         },
         "ident -t -e 1.0:tcp -h 192.0.2.1 -p 9000 -t 60000:ssl -h 192.0.2.7 -p 4000 -t 60000"},
        {"the other order", two,
         [](IceProxyBuilder& b) {
             // Publishing first makes three endpoints; the replacement then keeps the first, so
             // the published endpoint survives with its port 9000 but loses its own host.
             b.addPublishedEndpoints("tcp -h 192.0.2.1 -p 9000:");
             b.addReplaceAddress("192.0.2.7");
         },
         "ident -t -e 1.0:tcp -h 192.0.2.7 -p 9000 -t 60000"},
    };
    for (const TransformCase& c : cases) {
        SCOPED_TRACE(c.name);
        IceProxyBuilder builder(proxy(c.proxy));
        c.add(builder);
        EXPECT_EQ(c.expected, text(builder.build()));
    }
    EXPECT_TRUE(log.contains(
        "DEBUG - IceProxyBuilder::getLocalIpAddressFromConnection: localIpAddress: 192.0.2.9\n"));
    EXPECT_EQ(1u,
              log.count("DEBUG - IceProxyLocalConnectionFilter::transform: keeping endpoint ssl -h 192.0.2.9 "
                        "-p 1 -t 60000\n"));
}

TEST_F(IceProxyBuilderTest, BuilderWithoutTransformsReturnsTheProxyAndOrderedSelectionIsSet)
{
    const Ice::ObjectPrx start = proxy("ident -t -e 1.0:ssl -h 10.0.0.5 -p 4000 -t 60000");
    // Compares raw pointers, since == on proxy handles compares what the proxies hold: with
    // nothing queued the same object comes back, not an equal copy.
    EXPECT_EQ(start.get(), IceProxyBuilder(start).build().get());

    IceProxyBuilder builder(start);
    // Ice picks among a proxy's endpoints at random by default; the order that inserted or
    // published endpoints are given counts for connecting only once the selection is Ordered.
    builder.addOrderedSelection();
    const Ice::ObjectPrx ordered = builder.build();
    EXPECT_EQ(Ice::Ordered, ordered->ice_getEndpointSelection());
    // Proxies are immutable: the setting lives in the new proxy, and the start proxy keeps its
    // own.
    EXPECT_EQ(Ice::Random, start->ice_getEndpointSelection());
}

} // namespace
