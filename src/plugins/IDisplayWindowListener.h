#pragma once
// Hears what happens to a session's display window.
namespace KvrPlugin {

class IDisplayWindowListener
{
public:
    virtual ~IDisplayWindowListener() = default;
    virtual void onShow() = 0;
    virtual void onHide() = 0;
    virtual void onResize() = 0;
    virtual void onMove() = 0;
    virtual void onRescale() = 0;
};

} // namespace KvrPlugin
