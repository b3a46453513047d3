/*
 * Stands between two observer layers: towards the servant it is one ICursorMediaPlaneObserver,
 * towards the cursor streams it keeps a registry of its own. init has to run before updates can
 * arrive, and prepareForDelete ends them.
 */
#pragma once
// Serves a session's cursor media plane: publishes the servant under the
// plane's identity and forwards every shape and position to the cursor
// stream observers registered by stream id.
#include "core/ZindraObjectT.h"
#include "video/ICursorStreamObserver.h"
#include "video/IceCursorMediaPlane.h"
#include "video/ObserverRegistry.h"
#include "video/PlanePublication.h"

#include <cstdint>
#include <memory>
#include <string>

namespace MediaStream {

class IceCursorMediaPlaneSink : public ICursorMediaPlaneObserver, public Zindra::ZindraObjectT<IceCursorMediaPlaneSink>
{
public:
    ZINDRA_NAME("IceCursorMediaPlaneSink")

    static std::shared_ptr<IceCursorMediaPlaneSink> create(const Ice::ObjectAdapterPtr& adapter, int32_t sessionId,
                                                           const std::string& planeId);
    ~IceCursorMediaPlaneSink() override;

    // Takes the sink's own shared pointer because the servant registers observers by shared_ptr;
    // inside the constructor no such pointer exists yet.
    void init(const std::shared_ptr<IceCursorMediaPlaneSink>& self);

    void onSendData(const Cursors::ICursorShapeData& shape) override;
    void onSendPosition(Ice::Short x, Ice::Short y) override;
    // Withdraws the sink from its servant. The servant was given a shared pointer to the sink and
    // the sink holds the servant in m_plane, so this step undoes that mutual hold.
    virtual void prepareForDelete();
    virtual void registerObserver(const std::string& name, std::shared_ptr<ICursorStreamObserver> observer);
    virtual void unregisterObserver(const std::string& name);
    virtual void unregisterAllObservers();
    virtual void notifyCursorShape(const Cursors::ICursorShapeData& shape);
    virtual void notifyCursorPosition(Ice::Short x, Ice::Short y);

private:
    IceCursorMediaPlaneSink(const Ice::ObjectAdapterPtr& adapter, const std::string& planeId);

    PlanePublication m_publication;
    IceCursorMediaPlanePtr m_plane;
    ObserverRegistry<std::shared_ptr<ICursorStreamObserver>> m_observers{"IceCursorMediaPlaneSink", " ) "};
};

} // namespace MediaStream
