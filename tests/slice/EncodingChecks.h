#pragma once
// Encoding-1.0 stream helpers for the record and enum tables of the contract
// tests: what a value looks like on the wire, and the limits a reader enforces.
#include <Ice/Ice.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QxSliceTest {

using Bytes = std::vector<Ice::Byte>;

// The bytes that `write` puts on an encoding-1.0 stream.
template <class Write> Bytes writeBytes(const Ice::CommunicatorPtr& communicator, Write write)
{
    Ice::OutputStream out(communicator, Ice::Encoding_1_0);
    write(out);
    Bytes bytes;
    out.finished(bytes);
    return bytes;
}

template <class T> Bytes encode(const Ice::CommunicatorPtr& communicator, const T& value)
{
    return writeBytes(communicator, [&](Ice::OutputStream& out) { out.write(value); });
}

// Reads one value and requires that it took every byte.
template <class T> T decode(const Ice::CommunicatorPtr& communicator, const Bytes& bytes)
{
    Ice::InputStream in(communicator, Ice::Encoding_1_0, bytes);
    T value;
    in.read(value);
    EXPECT_EQ(bytes.size(), in.pos()) << "bytes left over";
    return value;
}

// An enum of `count` enumerators travels as one byte: the last one is written
// and read back, the count itself is refused by the reader, and by the writer
// where C++ can hold that value in the enum at all (not when the count is a
// power of two).
template <class E>
void expectEnumLimit(const Ice::CommunicatorPtr& communicator, int count, const std::string& label)
{
    SCOPED_TRACE(label);
    const E last = static_cast<E>(count - 1);
    EXPECT_EQ(Bytes{static_cast<Ice::Byte>(count - 1)}, encode(communicator, last));
    EXPECT_EQ(last, decode<E>(communicator, Bytes{static_cast<Ice::Byte>(count - 1)}));
    EXPECT_THROW(decode<E>(communicator, Bytes{static_cast<Ice::Byte>(count)}), Ice::MarshalException);
    if ((count & (count - 1)) != 0) {
        EXPECT_THROW(encode(communicator, static_cast<E>(count)), Ice::MarshalException);
    }
}

// A sequence whose elements take at least `elementSize` bytes: three all-zero
// elements decode from exactly 3 x elementSize bytes, and a count that needs one
// byte more than the data holds is refused with UnmarshalOutOfBoundsException.
template <class Seq>
void expectSequenceBound(const Ice::CommunicatorPtr& communicator, std::size_t elementSize,
                         const std::string& label)
{
    SCOPED_TRACE(label);
    Bytes enough(1 + 3 * elementSize, 0);
    enough[0] = 3;
    EXPECT_EQ(3u, decode<Seq>(communicator, enough).size());
    Bytes tooShort = enough;
    tooShort.pop_back();
    Ice::InputStream in(communicator, Ice::Encoding_1_0, tooShort);
    Seq value;
    EXPECT_THROW(in.read(value), Ice::UnmarshalOutOfBoundsException);
    // A count far beyond the data is refused before anything is allocated for
    // it, also where count x elementSize plus the stream position no longer
    // fits in 32 bits.
    for (const Ice::Int count : {static_cast<Ice::Int>(0x3fffffff / elementSize), Ice::Int{0x7fffffff}}) {
        Ice::OutputStream hugeOut(communicator, Ice::Encoding_1_0);
        hugeOut.writeSize(count);
        Bytes huge;
        hugeOut.finished(huge);
        Ice::InputStream hugeIn(communicator, Ice::Encoding_1_0, huge);
        EXPECT_THROW(hugeIn.read(value), Ice::UnmarshalOutOfBoundsException) << "count " << count;
    }
}

} // namespace QxSliceTest
