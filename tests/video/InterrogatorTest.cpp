// The choice of the receive pipeline from the Sender's capabilities, the
// setting and the Sender's answer to enableGridPipeline; the probe's pure
// helpers.
#include "app/PropertyAccessors.h"
#include "core/LogCapture.h"
#include "core/ZindraRegistry.h"
#include "support/ScriptedSender.h"
#include "video/UmcConsumerFactory.h"
#include "video/WindowsReceiverInterrogator.h"

#include <gtest/gtest.h>

using QxTest::ScriptedStreamControl;
using QxTest::StreamJournal;

namespace {

// A stream control whose capabilities and grid answer are scripted.
class GridControl : public ScriptedStreamControl
{
public:
    // gridRaises plays a Sender that does not know the grid operation.
    GridControl(StreamJournal& journal, std::string capabilities, bool gridRaises)
        : ScriptedStreamControl(journal), m_capabilities(std::move(capabilities)), m_gridRaises(gridRaises)
    {
    }
    // Answers without calling the base class, so reading the capabilities leaves no journal entry.
    // The test can therefore take the number of entries as the number of grid requests.
    std::string getCapabilities(const Ice::Current&) override { return m_capabilities; }
    void enableGridPipeline(const Ice::Current& current) override
    {
        // The base class records the request before the exception is thrown; a refused request
        // thus still counts as asked.
        ScriptedStreamControl::enableGridPipeline(current);
        if (m_gridRaises)
            throw Ice::OperationNotExistException(__FILE__, __LINE__);
    }

private:
    std::string m_capabilities;
    bool m_gridRaises;
};

} // namespace

TEST(InterrogatorTest, TheGridPipelineNeedsTheTokenTheSettingAndTheSendersConsent)
{
    struct Case
    {
        const char* capabilities;
        bool useGpu;
        bool gridRaises;
        bool nullControl;
        bool grid;
        bool asked;
        const char* line;
    };
    // The first row meets all conditions. In the others, in turn, the Sender raises, the setting
    // is off, the token is only similar ("gridx" must not pass for "grid"), and the control is
    // null. The Sender may be asked only once the token and the setting both allow it.
    const std::vector<Case> cases = {
        {"enctype:H264cpu;captype:grid;", true, false, false, true, true, "The sender supports the Grid pipeline"},
        {"enctype:H264cpu;captype:grid;", true, true, false, false, true, "sender doesn't support Nvidia GRID : "},
        {"enctype:H264cpu;captype:grid;", false, false, false, false, false, "UMC is supported"},
        {"enctype:H264cpu;captype:gridx;", true, false, false, false, false, "UMC is supported"},
        {"", true, false, true, false, false, "isGridPipelineSupported - "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capabilities);
        QxTest::LogCapture log;
        QxTest::ScriptedSender sender;
        QxTest::IceTestPair ice;
        StreamJournal journal;
        sender.serve("ctl", new GridControl(journal, c.capabilities, c.gridRaises));
        Receiver::setBoolProperty("ImageCodec.UseGPU", c.useGpu);
        // The function captures ice by reference; ice is declared earlier and so outlives the
        // interrogator.
        MediaStream::WindowsReceiverInterrogator interrogator(nullptr, [&](bool) { return ice.clientAdapter(); });
        auto control = c.nullControl ? MediaStream::IStreamControlPrx()
                                     : sender.proxyOn<MediaStream::IStreamControlPrx>(ice.client(), "ctl");
        EXPECT_EQ(interrogator.isGridPipelineSupported(control), c.grid);
        // Checked before the factory is created, as that step may ask the Sender again and add
        // entries.
        EXPECT_EQ(journal.entries().size(), c.asked ? 1u : 0u);
        auto factory = interrogator.createConsumerFactoryWithSenderCapabilities(4, control);
        // A refusal or a null control still has to yield a factory, registered under id 4.
        ASSERT_TRUE(factory);
        EXPECT_EQ(Zindra::ZindraRegistry::instance()->getById<MediaStream::ConsumerFactoryBase>(4), factory);
        EXPECT_TRUE(log.contains(c.line));
        // Id 4 is taken now, so a second factory for it must throw. Clearing the registry
        // afterwards frees it for the next case.
        EXPECT_ANY_THROW(interrogator.createConsumerFactoryWithSenderCapabilities(4, control));
        Zindra::ZindraRegistry::instance()->removeAll();
    }
    // The property outlives this test, so it is left true whatever the last row used.
    Receiver::setBoolProperty("ImageCodec.UseGPU", true);
}

TEST(InterrogatorTest, ProbeHelpersNameProfilesCodesAndGuids)
{
    QxTest::LogCapture log;
    using I = MediaStream::WindowsReceiverInterrogator;
    I interrogator;
    EXPECT_FALSE(interrogator.isDxvaHardwareDecodeSupported());
    // The second entry is an unknown mode, which is only logged, and the fourth repeats the first.
    const I::Guid guids[] = {
        {0x1b81be68, 0xa0c7, 0x11d3, {0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5}},
        {0x0000000a, 0x0001, 0x0000, {0x00, 0x0f, 0x10, 0x01, 0x02, 0x03, 0x04, 0x05}},
        {0x604f8e68, 0x4951, 0x4c54, {0x88, 0xfe, 0xab, 0xd2, 0x5c, 0x15, 0xb3, 0xd6}},
        {0x1b81be68, 0xa0c7, 0x11d3, {0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5}},
    };
    EXPECT_EQ(interrogator.findDxvaH264DecoderModes(guids, 4), 3);
    // A null array gives 0 even with a count of 4, so the pointer is checked before any entry is
    // read.
    EXPECT_EQ(interrogator.findDxvaH264DecoderModes(nullptr, 4), 0);
    EXPECT_EQ(interrogator.findDxvaH264DecoderModes(guids, 0), 0);
    EXPECT_TRUE(log.contains("found unknown/unsupported decoding mode: a-1-0-0f-1012345"));
    // No field is padded with zeros: the bytes 00 c0 4f become "0c04f". The text is thus shorter
    // than the usual GUID form and, as byte borders are lost, cannot be read back reliably.
    EXPECT_EQ(I::guidText(guids[0]), "1b81be68-a0c7-11d3-b984-0c04f2e73c5");
    EXPECT_TRUE(I::verifyApiResult(0, "CreateDevice"));
    EXPECT_FALSE(I::verifyApiResult(0x80041003, "GetVideoService"));
    EXPECT_TRUE(log.contains("WindowsReceiverInterrogator::verifyApiResult - Error executing GetVideoService call. "
                             "Error code: 0x80041003 - DXVA2_E_NOT_AVAILABLE - The Direct3D device does not support "
                             "video acceleration"));
    EXPECT_FALSE(I::verifyApiResult(0x1234, "ResetDevice"));
    for (const std::string& line : log.lines())
        if (line.find("0x1234") != std::string::npos) {
            // A captured line may end in a newline; then the character before it is tested. The
            // message for the code must not leave a carriage return at the end of the line.
            EXPECT_NE(line.back() == '\n' ? line[line.size() - 2] : line.back(), '\r') << line;
        }
}
