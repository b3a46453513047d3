// Wire form of the cursor-shape record: 19 members, two image records among them.
#include "slice/EncodingChecks.h"
#include "support/IceTestSupport.h"

#include <Cursors/ICursorShapeData.h>

#include <gtest/gtest.h>

#include <vector>

using QxSliceTest::Bytes;

// The expected bytes are written member by member and not taken from the encoder, so a changed
// order or width in the record makes the comparison fail.
TEST(CursorsContract, CursorShapeRecordLayout)
{
    Ice::CommunicatorPtr c = QxTest::makeIceCommunicator();
    Cursors::ICursorShapeData shape;
    shape.hotSpotX = 1;
    shape.hotSpotY = -2;
    shape.width = 20;
    shape.height = 70;
    shape.primaryImage = {KvrCodec::Raw, 0, 0, 20, 70, 1, {0x0f}};
    shape.secondaryImage = {KvrCodec::Fenra, 1, 2, 3, 4, 32, {}};
    shape.kind = Cursors::TwoColorCursor;
    shape.maskFromAlpha = true;
    // Eight different bytes, so a wrong byte order would show.
    shape.reservedLong1 = 0x0102030405060708LL;
    shape.reservedLong2 = -1;
    shape.lsbFirst = true;
    shape.reservedFlag = false;
    shape.color1Red = -256;
    shape.color1Green = 0x1234;
    shape.color1Blue = 0;
    shape.color2Red = 1;
    shape.color2Green = 2;
    shape.color2Blue = 3;
    shape.reservedShort = 32767;

    // An image record: codec byte, five ints, then the data bytes with their count.
    const auto writeImage = [](Ice::OutputStream& out, Ice::Byte codec, std::vector<Ice::Int> ints,
                               const Ice::ByteSeq& data) {
        out.write(codec);
        for (Ice::Int value : ints) {
            out.write(value);
        }
        // Counts below 255 take one byte, so an image needs 1 + 5 * 4 + 1 = 22 bytes plus its
        // data.
        out.writeSize(static_cast<Ice::Int>(data.size()));
        for (Ice::Byte b : data) {
            out.write(b);
        }
    };
    const Bytes expected = QxSliceTest::writeBytes(c, [&](Ice::OutputStream& out) {
        // Each value is narrowed to a two-byte short, 8 bytes in all.
        for (Ice::Short value : {1, -2, 20, 70}) {
            out.write(value);
        }
        writeImage(out, 0, {0, 0, 20, 70, 1}, {0x0f});
        writeImage(out, 1, {1, 2, 3, 4, 32}, {});
        out.write(Ice::Byte(1)); // TwoColorCursor
        out.write(true);
        out.write(Ice::Long(0x0102030405060708LL));
        out.write(Ice::Long(-1));
        out.write(true);
        out.write(false);
        for (Ice::Short value : {-256, 0x1234, 0, 1, 2, 3, 32767}) {
            out.write(value);
        }
    });
    // 8 + (22 + 1) + 22 + 1 + 1 + 16 + 2 + 14
    EXPECT_EQ(87u, expected.size());
    EXPECT_EQ(expected, QxSliceTest::encode(c, shape));
    const auto decoded = QxSliceTest::decode<Cursors::ICursorShapeData>(c, expected);
    // Comparing the re-encoded bytes covers every member of the decoded record.
    EXPECT_EQ(QxSliceTest::encode(c, shape), QxSliceTest::encode(c, decoded));

    // Two enumerators: 0 and 1 pass and 2 is refused by the reader. As 2 is a power of two, the
    // writer's check is skipped.
    QxSliceTest::expectEnumLimit<Cursors::CursorShapeKind>(c, 2, "CursorShapeKind");
    Bytes badKind = expected;
    // Offset 53 is the kind byte, behind 8 bytes of shorts and images of 23 and 22 bytes.
    badKind[8 + 23 + 22] = 2;
    Ice::InputStream in(c, Ice::Encoding_1_0, badKind);
    EXPECT_THROW(in.read(shape), Ice::MarshalException);
    // Ice requires a communicator to be destroyed explicitly; the streams above need it alive
    // until here.
    c->destroy();
}
