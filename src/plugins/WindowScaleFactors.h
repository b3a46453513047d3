#pragma once
// How much a display window scales the remote desktop, per axis.
namespace KvrPlugin {

struct WindowScaleFactors
{
    float scaleX = 1.0f;
    float scaleY = 1.0f;
};

} // namespace KvrPlugin
