#pragma once
// The cursor media plane servant: hands every shape and position to its
// observers in ascending name order.
#include "MediaStream/ICursorMediaPlane.h"
#include "video/ICursorMediaPlaneObserver.h"
#include "video/ObserverRegistry.h"

#include <memory>
#include <string>

namespace MediaStream {

class IceCursorMediaPlane : public ICursorMediaPlane
{
public:
    IceCursorMediaPlane();
    ~IceCursorMediaPlane() override;

    void sendData(const Cursors::ICursorShapeData& shape, const Ice::Current& current) override;
    void sendPosition(Ice::Short x, Ice::Short y, const Ice::Current& current) override;

    void registerObserver(const std::string& name, std::shared_ptr<ICursorMediaPlaneObserver> observer);
    void unregisterObserver(const std::string& name);
    void unregisterAllObservers();

private:
    ObserverRegistry<std::shared_ptr<ICursorMediaPlaneObserver>> m_observers{"IceCursorMediaPlane", " ) "};
};

typedef IceUtil::Handle<IceCursorMediaPlane> IceCursorMediaPlanePtr;

} // namespace MediaStream
