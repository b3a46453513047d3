// Wire form of the image record: a codec byte, five ints, the encoded bytes.
#include "slice/EncodingChecks.h"
#include "support/IceTestSupport.h"

#include <Imagery/IImage.h>

#include <gtest/gtest.h>

using QxSliceTest::Bytes;

TEST(ImageryContract, ImageRecordLayout)
{
    Ice::CommunicatorPtr c = QxTest::makeIceCommunicator();
    Imagery::IImage image;
    image.codec = KvrCodec::JpegLs;
    image.x = -4;
    image.y = 5;
    image.width = 640;
    image.height = 480;
    image.bitsPerPixel = 32;
    image.data = {0xde, 0xad};
    const auto layout = [&](const Ice::ByteSeq& data) {
        return QxSliceTest::writeBytes(c, [&](Ice::OutputStream& out) {
            out.write(Ice::Byte(3));
            out.write(Ice::Int(-4));
            out.write(Ice::Int(5));
            out.write(Ice::Int(640));
            out.write(Ice::Int(480));
            out.write(Ice::Int(32));
            out.writeSize(static_cast<Ice::Int>(data.size()));
            for (Ice::Byte b : data) {
                out.write(b);
            }
        });
    };
    EXPECT_EQ(layout(image.data), QxSliceTest::encode(c, image));
    const Imagery::IImage decoded = QxSliceTest::decode<Imagery::IImage>(c, layout(image.data));
    EXPECT_EQ(KvrCodec::JpegLs, decoded.codec);
    EXPECT_EQ(image.data, decoded.data);

    // Empty data travels as the count 0 after the five ints.
    image.data.clear();
    const Bytes empty = QxSliceTest::encode(c, image);
    EXPECT_EQ(layout({}), empty);
    EXPECT_EQ(22u, empty.size());

    // A codec byte of 4 fails the record; a data count beyond the bytes left too.
    Bytes badCodec = empty;
    badCodec[0] = 4;
    Ice::InputStream codecIn(c, Ice::Encoding_1_0, badCodec);
    EXPECT_THROW(codecIn.read(image), Ice::MarshalException);
    Bytes truncated = layout({1, 2, 3});
    truncated.pop_back();
    Ice::InputStream dataIn(c, Ice::Encoding_1_0, truncated);
    EXPECT_THROW(dataIn.read(image), Ice::UnmarshalOutOfBoundsException);
    c->destroy();
}
