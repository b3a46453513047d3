#pragma once
// A servant that keeps every request it receives as the bytes that came over
// the wire and answers each with the result bytes it was given: it shows what
// the generated proxies send and how they read what a peer answers.
#include <Ice/Ice.h>

#include <mutex>
#include <string>
#include <vector>

namespace QxSliceTest {

struct RecordedRequest
{
    std::string operation;
    Ice::OperationMode mode = Ice::Normal;
    Ice::EncodingVersion encoding;
    std::vector<Ice::Byte> params; // the parameter bytes, without the encapsulation header
};

class RequestRecorder : public Ice::Blobject
{
public:
    bool ice_invoke(const std::vector<Ice::Byte>& inEncaps, std::vector<Ice::Byte>& outEncaps,
                    const Ice::Current& current) override
    {
        RecordedRequest request;
        request.operation = current.operation;
        request.mode = current.mode;
        request.encoding = current.encoding;
        const std::size_t header = 6; // size (4 bytes) and encoding (2 bytes)
        if (inEncaps.size() >= header) {
            request.encoding.major = inEncaps[4];
            request.encoding.minor = inEncaps[5];
            request.params.assign(inEncaps.begin() + header, inEncaps.end());
        }
        std::vector<Ice::Byte> result;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(request);
            result = m_result;
        }
        Ice::OutputStream out(current.adapter->getCommunicator(), current.encoding);
        out.startEncapsulation(current.encoding, Ice::DefaultFormat);
        if (!result.empty()) {
            out.writeBlob(result);
        }
        out.endEncapsulation();
        out.finished(outEncaps);
        return true;
    }

    // The result bytes of every later answer (empty: an empty encapsulation).
    void setResult(const std::vector<Ice::Byte>& result)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_result = result;
    }

    std::vector<RecordedRequest> requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

    RecordedRequest last()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests.empty() ? RecordedRequest() : m_requests.back();
    }

private:
    std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
    std::vector<Ice::Byte> m_result;
};
using RequestRecorderPtr = IceUtil::Handle<RequestRecorder>;

} // namespace QxSliceTest
