#pragma once
// The local displays: how many there are, which are active, the geometry of
// each and the bounding rectangle of the desktop.
#include "core/DisplayInfo.h"

#include <vector>

namespace KvrDisplayInt {

class IDisplaysInfo
{
public:
    virtual ~IDisplaysInfo() = default;
    virtual int getNumberOfDisplayDevices() = 0;
    virtual int getNumberOfActiveDisplays() = 0;
    virtual int getVirtualScreenWidth() = 0;
    virtual int getVirtualScreenHeight() = 0;
    virtual int getVirtualScreenLeft() = 0;
    virtual int getVirtualScreenTop() = 0;
    virtual DisplayInfo getDisplay(int displayIndex) = 0;
    virtual DisplayInfo getActiveDisplay(int activeIndex) = 0;
    virtual std::vector<DisplayInfo> getDisplays() = 0;
    virtual bool isDisplayInsideRectangle(int activeIndex, int x, int y, int width, int height) = 0;
};

} // namespace KvrDisplayInt
