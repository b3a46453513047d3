/*
 * Checks how the selector weighs the user's H264 setting against the capability text a Sender
 * reports, and how that text is parsed. The selector looks up the source of the text by session
 * number in a registry, so the fixture registers a double there before each test and removes it
 * afterwards. A test sets the double's text and the global property first, then compares the
 * returned type and the logged line.
 */
#include "app/LogCapture.h"
#include "app/PropertyAccessors.h"
#include "core/RegistryNotFoundException.h"
#include "core/ZindraRegistry.h"
#include "session/CodecSelector.h"
#include "session/IConsumerFactoryCapabilities.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr int kSession = 77;

// Answers what an older Sender without stream control reports unless told.
class CapabilitiesDouble : public Receiver::IConsumerFactoryCapabilities
{
public:
    std::string text = "enctype:NC2;";
    std::string getSenderCapabilities(const MediaStream::IStreamControlPrx&, const Receiver::SenderCallCut&) override
    {
        return text;
    }
};

class CodecSelectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Zindra::ZindraRegistry::instance()->setById(kSession, Receiver::IConsumerFactoryCapabilities::zindraName(),
                                                    m_factory);
    }
    void TearDown() override
    {
        // The registry outlasts the test, so an entry left here would still be found by a later
        // test that uses the same number.
        Zindra::ZindraRegistry::instance()->removeById(kSession, Receiver::IConsumerFactoryCapabilities::zindraName());
        // Puts back the default, because the table's last rows leave the property false for
        // whatever runs next.
        Receiver::setBoolProperty("ImageCodec.IsH264Enabled",
                                  Receiver::getDefaultBoolProperty("ImageCodec.IsH264Enabled"));
    }
    std::shared_ptr<CapabilitiesDouble> m_factory = std::make_shared<CapabilitiesDouble>();
};

TEST_F(CodecSelectorTest, UserChoiceHoldsUnlessTheSenderOffersOnlyTheOther)
{
    struct Case
    {
        bool userH264;
        const char* capabilities;
        // 1 goes with the H264 or MediaStream lines, 0 with the NC2 or Legacy ones.
        int type;
        const char* line;
    };
    // The choice gives way only when the other codec is offered and the chosen one is not.
    // "captype:grid;" names neither codec, so H264 stays at 1, and an empty text leaves NC2 at 0.
    // The lower-case "h264gpu" does not count as an H264 offer, so that row stays at 0 too.
    const Case cases[] = {
        {true, "enctype:H264gpu;enctype:NC2;", 1, "DEBUG - CodecSelector::reportSelectedCodec - Selected connection will be MediaStream"},
        {true, "enctype:H264cpu;", 1, "DEBUG - CodecSelector::reportSelectedCodec - Selected connection will be MediaStream"},
        {true, "enctype:NC2;", 0, "WARN  - CodecSelector::reportSelectedCodec - User selected H264 but the connection will be made through NC2"},
        {true, "captype:grid;", 1, "DEBUG - CodecSelector::reportSelectedCodec - Selected connection will be MediaStream"},
        {false, "enctype:H264gpu;", 1, "WARN  - CodecSelector::reportSelectedCodec - User selected NC2 but the connection will be made through H264"},
        {false, "enctype:H264gpu;enctype:NC2;", 0, "DEBUG - CodecSelector::reportSelectedCodec - Selected connection will be Legacy"},
        {false, "", 0, "DEBUG - CodecSelector::reportSelectedCodec - Selected connection will be Legacy"},
        {false, "enctype:h264gpu;", 0, "DEBUG - CodecSelector::reportSelectedCodec - Selected connection will be Legacy"},
    };
    for (const Case& c : cases) {
        // A capture for each row keeps the count of 1 to the line this row logged.
        QxAppTest::LogCapture log;
        Receiver::setBoolProperty("ImageCodec.IsH264Enabled", c.userH264);
        m_factory->text = c.capabilities;
        Receiver::CodecSelector selector("pc1", nullptr);
        EXPECT_EQ(c.type, selector.detectCodecType(kSession)) << c.userH264 << " " << c.capabilities;
        EXPECT_EQ(1, log.count(c.line)) << c.userH264 << " " << c.capabilities;
    }
}

TEST_F(CodecSelectorTest, SessionWithoutConsumerFactoryRaises)
{
    QxAppTest::LogCapture log;
    Receiver::CodecSelector selector("pc1", nullptr);
    // The fixture registers 77 only, so the lookup for 78 fails; the exception has to reach the
    // caller as well as being logged.
    EXPECT_THROW(selector.detectCodecType(kSession + 1), Zindra::RegistryNotFoundException);
    EXPECT_EQ(1, log.count("ERROR - CodecSelector::retrieveSenderCapabilities - "));
}

TEST(SenderCapabilitiesParserTest, TokensAreMatchedAsWritten)
{
    // The two transports are matched under different key spellings: "transportype" for keloudp and
    // "transporttype" for tcp.
    const Receiver::SenderCapabilitiesParser all("transportype:keloudp;transporttype:tcp;captype:grid;enctype:NC2;");
    EXPECT_TRUE(all.isKeloUdpSupported());
    EXPECT_TRUE(all.isTcpSupported());
    EXPECT_TRUE(all.isGridSupported());
    EXPECT_TRUE(all.isNc2Supported());
    EXPECT_FALSE(all.isH264Supported());
    // Swapping the two spellings makes both transports unknown, and the capital in "Captype" shows
    // that keys are case-sensitive.
    const Receiver::SenderCapabilitiesParser misspelt("transporttype:keloudp;transportype:tcp;Captype:grid;");
    EXPECT_FALSE(misspelt.isKeloUdpSupported());
    EXPECT_FALSE(misspelt.isTcpSupported());
    EXPECT_FALSE(misspelt.isGridSupported());
}

} // namespace
