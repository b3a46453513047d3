#pragma once
// Touch input of this machine: a touch screen known to the X server. Without a
// display there is none. Building the object raises nothing.
#include "core/SystemHardwareInfo.h"

namespace Utilities {

class WinSystemHardwareInfo : public SystemHardwareInfo
{
public:
    WinSystemHardwareInfo();
    ~WinSystemHardwareInfo() override;

    void initTouchEnabled() override;
};

} // namespace Utilities
