/*
 * Gives the notification stream the same ISignalingPlane face as the other streams, backed by a
 * typed Ice proxy fixed at construction. Of the four commands, start and stop are the ones that
 * reach the Sender.
 */
#pragma once
// The Sender's notification signaling plane for one session, on the
// ordinary connection to the Sender's stream server. It is never paused.
#include "MediaStream/INotificationSignalingPlane.h"
#include "core/ZindraObjectT.h"
#include "video/ISignalingPlane.h"
#include "video/SignalingPlaneConnection.h"

#include <cstdint>
#include <memory>

namespace MediaStream {

class IceNotificationSignalingPlaneSink : public ISignalingPlane,
                                          public Zindra::ZindraObjectT<IceNotificationSignalingPlaneSink>
{
public:
    ZINDRA_NAME("IceNotificationSignalingPlaneSink")

    static std::shared_ptr<IceNotificationSignalingPlaneSink> create(const Ice::ObjectAdapterPtr& adapter,
                                                                     int32_t sessionId, const Ice::ObjectPrx& plane);
    ~IceNotificationSignalingPlaneSink() override;

    void start(const Receiver::SenderCallCut& cut = {}) override;
    void stop(const Receiver::SenderCallCut& cut = {}) override;
    // Present because ISignalingPlane declares it pure virtual; it returns at once without a call.
    void pause(const Receiver::SenderCallCut& cut = {}) override;
    void resume(const Receiver::SenderCallCut& cut = {}) override;

    const INotificationSignalingPlanePrx& proxy() const { return m_proxy; }

private:
    // Private, so that sinks are made through create, which ties them to a session id.
    IceNotificationSignalingPlaneSink(const Ice::ObjectAdapterPtr& adapter, const Ice::ObjectPrx& plane);

    // Has to stay above m_proxy, which is initialised from it.
    SignalingPlaneConnection m_connection;
    INotificationSignalingPlanePrx m_proxy;
};

} // namespace MediaStream
