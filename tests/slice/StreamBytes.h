#pragma once
// Marshals values to bytes and back at encoding 1.0, without an encapsulation,
// so that tests can compare the exact wire layout of a record.
#include "support/IceTestSupport.h"

#include <Ice/Ice.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace QxSliceTest {

class StreamBytes
{
public:
    StreamBytes() : m_communicator(QxTest::makeIceCommunicator()) {}
    ~StreamBytes()
    {
        try {
            m_communicator->destroy();
        } catch (...) {
        }
    }
    StreamBytes(const StreamBytes&) = delete;
    StreamBytes& operator=(const StreamBytes&) = delete;

    template <class T> std::vector<Ice::Byte> write(const T& value)
    {
        Ice::OutputStream out(m_communicator, Ice::Encoding_1_0);
        out.write(value);
        std::vector<Ice::Byte> bytes;
        out.finished(bytes);
        return bytes;
    }

    // Reads one T and requires that every byte was used.
    template <class T> T read(const std::vector<Ice::Byte>& bytes)
    {
        Ice::InputStream in(m_communicator, Ice::Encoding_1_0, bytes);
        T value;
        in.read(value);
        EXPECT_EQ(bytes.size(), static_cast<size_t>(in.pos())) << "bytes left after the value";
        return value;
    }

private:
    Ice::CommunicatorPtr m_communicator;
};

// The call fails with Ice's marshal exception for an enumerator out of range.
inline void expectEnumeratorOutOfRange(const std::function<void()>& call)
{
    try {
        call();
        ADD_FAILURE() << "the enumerator was accepted";
    } catch (const Ice::MarshalException& e) {
        EXPECT_NE(std::string::npos, e.reason.find("enumerator out of range"))
            << e.ice_id() << ": " << e.reason;
    }
}

} // namespace QxSliceTest
