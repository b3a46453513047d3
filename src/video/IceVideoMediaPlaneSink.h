#pragma once
// Serves a session's video media plane: publishes the servant under the
// plane's identity, has the media control rebuild the pipeline when the
// Sender starts a new stream generation, and hands every payload to the
// session's video source. One plane's calls pass one at a time.
#include "core/ZindraObjectT.h"
#include "video/IceVideoMediaPlane.h"
#include "video/PlanePublication.h"

#include <Ice/ObjectAdapter.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace MediaStream {

class IceVideoMediaPlaneSink : public IMediaPlaneObserver, public Zindra::ZindraObjectT<IceVideoMediaPlaneSink>
{
public:
    ZINDRA_NAME("IceVideoMediaPlaneSink")

    // Registers the sink under the session id and publishes the servant;
    // the registry's or the adapter's refusal passes to the caller, as does
    // a plane id that is no identity of its own.
    static std::shared_ptr<IceVideoMediaPlaneSink> create(const Ice::ObjectAdapterPtr& adapter, int32_t sessionId,
                                                          const std::string& planeId);
    ~IceVideoMediaPlaneSink() override;

    void onSendData(const Ice::LongSeq& header, Ice::Byte reserved, Ice::Byte sliceCount,
                    const Ice::ByteSeq& payload) override;
    void handleMedia(const Ice::ByteSeq& payload);
    void prepareForDelete();

    // Creates the servant, publishes it and subscribes the sink to it.
    void init(const std::shared_ptr<IceVideoMediaPlaneSink>& self);

    const IceVideoMediaPlanePtr& plane() const { return m_plane; }

private:
    IceVideoMediaPlaneSink(const Ice::ObjectAdapterPtr& adapter, const std::string& planeId);

    PlanePublication m_publication;
    IceVideoMediaPlanePtr m_plane;
    Ice::LongSeq m_lastHeader;
    bool m_generationRefused = false;
    std::mutex m_sendMutex; // the generation check and hand-over, one call at a time
};

} // namespace MediaStream
