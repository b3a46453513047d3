#pragma once
// The Sender's video signaling plane for one session, on a connection of
// its own. Starting starts the session's media pipeline before the Sender;
// stopping stops the Sender before the pipeline.
#include "MediaStream/IVideoSignalingPlane.h"
#include "core/ZindraObjectT.h"
#include "video/ISignalingPlane.h"
#include "video/SignalingPlaneConnection.h"

#include <cstdint>
#include <memory>

namespace MediaStream {

class IceVideoSignalingPlaneSink : public ISignalingPlane, public Zindra::ZindraObjectT<IceVideoSignalingPlaneSink>
{
public:
    ZINDRA_NAME("IceVideoSignalingPlaneSink")

    static std::shared_ptr<IceVideoSignalingPlaneSink> create(const Ice::ObjectAdapterPtr& adapter, int32_t sessionId,
                                                              const Ice::ObjectPrx& plane);
    ~IceVideoSignalingPlaneSink() override;

    void start(const Receiver::SenderCallCut& cut = {}) override;
    void stop(const Receiver::SenderCallCut& cut = {}) override;
    void pause(const Receiver::SenderCallCut& cut = {}) override;
    void resume(const Receiver::SenderCallCut& cut = {}) override;
    virtual void setQuality(int quality, const Receiver::SenderCallCut& cut = {});

    const IVideoSignalingPlanePrx& proxy() const { return m_proxy; }

private:
    IceVideoSignalingPlaneSink(const Ice::ObjectAdapterPtr& adapter, const Ice::ObjectPrx& plane);

    SignalingPlaneConnection m_connection;
    IVideoSignalingPlanePrx m_proxy;
};

} // namespace MediaStream
