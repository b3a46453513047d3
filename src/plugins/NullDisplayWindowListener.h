#pragma once
// A display window's listener until a plug-in adds its own: does nothing.
#include "plugins/IDisplayWindowListener.h"

namespace KvrPlugin {

class NullDisplayWindowListener : public IDisplayWindowListener
{
public:
    void onShow() override;
    void onHide() override;
    void onResize() override;
    void onMove() override;
    void onRescale() override;
};

} // namespace KvrPlugin
