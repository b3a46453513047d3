#pragma once
// Serves a session's notification plane: publishes the servant under the
// plane's identity and passes every notification, unchanged, to the UI
// director.
#include "core/ZindraObjectT.h"
#include "video/IceNotificationPlane.h"
#include "video/PlanePublication.h"

#include <cstdint>
#include <memory>
#include <string>

namespace MediaStream {

class IceNotificationPlaneSink : public Zindra::ZindraObjectT<IceNotificationPlaneSink>,
                                 public INotificationPlaneObserver
{
public:
    ZINDRA_NAME("IceNotificationPlaneSink")

    static std::shared_ptr<IceNotificationPlaneSink> create(const Ice::ObjectAdapterPtr& adapter, int32_t sessionId,
                                                            const std::string& planeId);
    ~IceNotificationPlaneSink() override;

    void init(const std::shared_ptr<IceNotificationPlaneSink>& self);
    virtual void prepareForDelete();
    void notify(int reason, const std::string& message) override;

private:
    IceNotificationPlaneSink(const Ice::ObjectAdapterPtr& adapter, const std::string& planeId);

    PlanePublication m_publication;
    IceNotificationPlanePtr m_plane;
};

} // namespace MediaStream
