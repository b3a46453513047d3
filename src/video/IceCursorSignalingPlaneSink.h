/*
 * Binds ISignalingPlane to the cursor plane's typed Ice proxy, so that code driving a session's
 * streams needs no knowledge of the cursor interface. The proxy is set at construction and not
 * reassigned afterwards.
 */
#pragma once
// The Sender's cursor signaling plane for one session, on a connection of
// its own.
#include "MediaStream/ICursorSignalingPlane.h"
#include "core/ZindraObjectT.h"
#include "video/ISignalingPlane.h"
#include "video/SignalingPlaneConnection.h"

#include <cstdint>
#include <memory>

namespace MediaStream {

class IceCursorSignalingPlaneSink : public ISignalingPlane, public Zindra::ZindraObjectT<IceCursorSignalingPlaneSink>
{
public:
    ZINDRA_NAME("IceCursorSignalingPlaneSink")

    static std::shared_ptr<IceCursorSignalingPlaneSink> create(const Ice::ObjectAdapterPtr& adapter,
                                                               int32_t sessionId, const Ice::ObjectPrx& plane);
    ~IceCursorSignalingPlaneSink() override;

    void start(const Receiver::SenderCallCut& cut = {}) override;
    void stop(const Receiver::SenderCallCut& cut = {}) override;
    void pause(const Receiver::SenderCallCut& cut = {}) override;
    void resume(const Receiver::SenderCallCut& cut = {}) override;

    // The reference is into the sink, so copy the proxy if it has to outlive it.
    const ICursorSignalingPlanePrx& proxy() const { return m_proxy; }

private:
    IceCursorSignalingPlaneSink(const Ice::ObjectAdapterPtr& adapter, const Ice::ObjectPrx& plane);

    // Declared before m_proxy because the constructor initialises m_proxy from
    // m_connection.proxy(), and members are built in declaration order.
    SignalingPlaneConnection m_connection;
    ICursorSignalingPlanePrx m_proxy;
};

} // namespace MediaStream
