#pragma once
#include "video/SliceGeometry.h"

// Told the slice geometry of a sliced stream once a frame has been completed.
// Observers are not owned by those who call them.
class IFrameGeometryObserver
{
public:
    virtual void onGeometryChanged(SliceGeometryPtr geometry) = 0;

protected:
    ~IFrameGeometryObserver() = default;
};
