#pragma once
// A servant that answers every request with the given result bytes, as a peer
// would that sends what the generated code of this side never writes.
#include <Ice/Ice.h>

#include <vector>

namespace QxSliceTest {

class RawReplyServant : public Ice::Blobject
{
public:
    explicit RawReplyServant(std::vector<Ice::Byte> result) : m_result(std::move(result)) {}

    bool ice_invoke(const std::vector<Ice::Byte>&, std::vector<Ice::Byte>& outEncaps,
                    const Ice::Current& current) override
    {
        Ice::OutputStream out(current.adapter->getCommunicator(), current.encoding);
        out.startEncapsulation(current.encoding, Ice::DefaultFormat);
        if (!m_result.empty()) {
            out.writeBlob(m_result);
        }
        out.endEncapsulation();
        out.finished(outEncaps);
        return true;
    }

private:
    const std::vector<Ice::Byte> m_result;
};

} // namespace QxSliceTest
