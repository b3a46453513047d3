#pragma once
#include "Cursors/ICursorShapeData.h"

namespace MediaStream {

// Receives every call of a cursor media plane.
class ICursorMediaPlaneObserver
{
public:
    virtual ~ICursorMediaPlaneObserver() = default;
    virtual void onSendData(const Cursors::ICursorShapeData& shape) = 0;
    virtual void onSendPosition(Ice::Short x, Ice::Short y) = 0;
};

} // namespace MediaStream
