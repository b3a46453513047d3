// Wire form of the local monitor records that the receiver sends with setDisplays.
#include "slice/EncodingChecks.h"
#include "support/IceTestSupport.h"

#include <KvrDisplay/DisplayProperties.h>

#include <gtest/gtest.h>

using QxSliceTest::Bytes;

// Pins the bytes of a monitor record at encoding 1.0 by writing the expected form field by field
// and comparing it with the generated encoder and decoder. The same bytes then serve as the
// element of a sequence and, with one byte changed, as a record that must be refused.
TEST(KvrDisplayContract, MonitorRecordTakes27Bytes)
{
    Ice::CommunicatorPtr c = QxTest::makeIceCommunicator();
    KvrDisplay::DisplayProperties monitor;
    monitor.x = -1920;
    monitor.y = 8;
    monitor.width = 1920;
    monitor.height = 1200;
    monitor.orientation = KvrDisplay::Orientation90;
    monitor.option = KvrDisplay::Option0;
    monitor.extra1 = 0;
    monitor.extra2 = 0;
    monitor.attached = true;
    const Bytes expected = QxSliceTest::writeBytes(c, [](Ice::OutputStream& out) {
        out.write(Ice::Int(-1920));
        out.write(Ice::Int(8));
        out.write(Ice::Int(1920));
        out.write(Ice::Int(1200));
        out.write(Ice::Byte(1)); // orientation
        out.write(Ice::Byte(0)); // option
        out.write(Ice::Int(0));
        out.write(Ice::Int(0));
        out.write(true);
    });
    // Four ints take 16 bytes, the two enumerators one each, two more ints 8 and the bool 1, which
    // makes 27.
    ASSERT_EQ(27u, expected.size());
    EXPECT_EQ(expected, QxSliceTest::encode(c, monitor));
    EXPECT_TRUE(monitor == QxSliceTest::decode<KvrDisplay::DisplayProperties>(c, expected));

    // A sequence is its count followed by the records without padding, so one monitor takes 28
    // bytes.
    Bytes one = {1};
    one.insert(one.end(), expected.begin(), expected.end());
    EXPECT_EQ(one, QxSliceTest::encode(c, KvrDisplay::DisplayPropertiesSeq{monitor}));
    EXPECT_EQ(Bytes{0}, QxSliceTest::encode(c, KvrDisplay::DisplayPropertiesSeq()));

    QxSliceTest::expectEnumLimit<KvrDisplay::DisplayOrientation>(c, 4, "DisplayOrientation");
    QxSliceTest::expectEnumLimit<KvrDisplay::DisplayOption>(c, 3, "DisplayOption");
    QxSliceTest::expectSequenceBound<KvrDisplay::DisplayPropertiesSeq>(c, 27, "DisplayPropertiesSeq");

    // An orientation byte of 4 inside a record fails the whole record.
    Bytes badOrientation = expected;
    // The orientation follows the four leading ints, 4 bytes each, and so sits at index 16.
    badOrientation[16] = 4;
    Ice::InputStream in(c, Ice::Encoding_1_0, badOrientation);
    KvrDisplay::DisplayProperties decoded;
    EXPECT_THROW(in.read(decoded), Ice::MarshalException);
    c->destroy();
}
