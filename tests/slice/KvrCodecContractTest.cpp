// Wire contract of the codec interface: the image codec enumeration and the
// operations through which the codec and its quality are chosen.
#include "slice/InterfaceTable.h"
#include "slice/RawReplyServant.h"
#include "slice/StreamBytes.h"
#include "support/IceTestSupport.h"

#include <KvrCodec/ICodecIntf.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

// Stores what the setters receive, so that a test can read back the values that crossed the wire.
class TestCodec : public KvrCodec::ICodecIntf
{
public:
    void setCodec(KvrCodec::ImageCodec codec, const Ice::Current&) override { m_codec = codec; }
    KvrCodec::ImageCodec getCodec(const Ice::Current&) override { return m_codec; }
    void setQualityFactor(int quality, const Ice::Current&) override { m_quality = quality; }
    int getQualityFactor(const Ice::Current&) override { return m_quality; }
    KvrCodec::ImageCodecSeq getSupportedCodecs(const Ice::Current&) override
    {
        // This order is not that of the wire values, which are 2, 1, 3, 0, so a list sorted on the
        // way would be noticed.
        return {KvrCodec::Nc, KvrCodec::Fenra, KvrCodec::JpegLs, KvrCodec::Raw};
    }
    void setQualityBoost(bool enabled, const Ice::Current&) override { m_boost = enabled; }

    // Read directly from the servant, because the interface has a setter for the boost but no
    // operation that returns it.
    bool boost() const { return m_boost; }

private:
    // The fields are atomic because dispatch threads write them while the test thread may read
    // them.
    std::atomic<KvrCodec::ImageCodec> m_codec{KvrCodec::Fenra};
    std::atomic<int> m_quality{0};
    std::atomic<bool> m_boost{false};
};

TEST(KvrCodecContract, TypeIdsModesAndForeignOperations)
{
    QxTest::IceTestPair ice(QxTest::IceProperties{{"Ice.Warn.Dispatch", "0"}});
    const Ice::OperationMode normal = Ice::Normal;
    // The getters are declared normal as well, unlike those of the session interfaces. With one
    // row, the foreign operations all come from the base session rows.
    QxSliceTest::expectInterfaceTable({
        {"ICodecIntf",
         ice.add(new TestCodec),
         "::KvrCodec::ICodecIntf",
         {"::Ice::Object", "::KvrCodec::ICodecIntf"},
         {{"setCodec", normal},
          {"getCodec", normal},
          {"setQualityFactor", normal},
          {"getQualityFactor", normal},
          {"getSupportedCodecs", normal},
          {"setQualityBoost", normal}}},
    });
}

TEST(KvrCodecContract, CodecsTravelAsOneByteBelowFour)
{
    QxSliceTest::StreamBytes stream;
    // A count of 4, then one byte for each codec: Nc is 2, Fenra 1, JpegLs 3 and Raw 0.
    EXPECT_EQ((std::vector<Ice::Byte>{4, 2, 1, 3, 0}),
              stream.write(
                  KvrCodec::ImageCodecSeq{KvrCodec::Nc, KvrCodec::Fenra, KvrCodec::JpegLs, KvrCodec::Raw}));
    EXPECT_EQ(std::vector<Ice::Byte>{0}, stream.write(KvrCodec::ImageCodecSeq()));
    EXPECT_EQ(KvrCodec::JpegLs, stream.read<KvrCodec::ImageCodec>({3}));
    // The highest codec is 3, so 4 is the first value to be refused.
    QxSliceTest::expectEnumeratorOutOfRange([&] { stream.read<KvrCodec::ImageCodec>({4}); });
    // One bad element fails the whole sequence, although the 1 before it is a valid codec.
    QxSliceTest::expectEnumeratorOutOfRange([&] { stream.read<KvrCodec::ImageCodecSeq>({2, 1, 4}); });
    // Both bytes are valid codecs, but the count promises three, so this is a bounds error and not
    // an enumerator error.
    EXPECT_THROW(stream.read<KvrCodec::ImageCodecSeq>({3, 1, 2}), Ice::UnmarshalOutOfBoundsException);

    // A peer that answers an unknown codec fails the call.
    QxTest::IceTestPair ice;
    // The servant answers with the raw byte 4, which a typed servant could not be asked for by
    // name, so the check falls to the caller's decoding.
    auto codec = ice.addAs<KvrCodec::ICodecIntfPrx>(new QxSliceTest::RawReplyServant({4}));
    QxSliceTest::expectEnumeratorOutOfRange([&] { codec->getCodec(); });
}

TEST(KvrCodecContract, CallsCarryTheirValuesAndResultsNeedTwoway)
{
    QxTest::IceTestPair ice;
    IceUtil::Handle<TestCodec> servant = new TestCodec;
    auto codec = ice.addAs<KvrCodec::ICodecIntfPrx>(servant);

    // The serving end's order of preference survives the trip.
    EXPECT_EQ((KvrCodec::ImageCodecSeq{KvrCodec::Nc, KvrCodec::Fenra, KvrCodec::JpegLs, KvrCodec::Raw}),
              codec->getSupportedCodecs());
    // Differs from the servant's initial Fenra, so the getter cannot pass on the default.
    codec->setCodec(KvrCodec::Nc);
    EXPECT_EQ(KvrCodec::Nc, codec->getCodec());
    // A negative factor must come back unchanged; neither end clamps it.
    codec->setQualityFactor(-17);
    EXPECT_EQ(-17, codec->getQualityFactor());
    codec->setQualityBoost(true);
    EXPECT_TRUE(servant->boost());

    // A oneway call has no reply to carry a result, so the proxy throws for the getters before
    // sending anything.
    auto oneway = codec->ice_oneway();
    EXPECT_THROW(oneway->getCodec(), Ice::TwowayOnlyException);
    EXPECT_THROW(oneway->getQualityFactor(), Ice::TwowayOnlyException);
    EXPECT_THROW(oneway->getSupportedCodecs(), Ice::TwowayOnlyException);
    // Returns nothing, so it may go oneway. The call does not wait for the servant, which is why
    // the stored boost is not checked afterwards.
    EXPECT_NO_THROW(oneway->setQualityBoost(false));
}

} // namespace
