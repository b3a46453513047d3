#pragma once
namespace Receiver {

// Tells whether mouse input is taken now (touch-made mouse input is not).
class IViewInputSourceFilter
{
public:
    virtual ~IViewInputSourceFilter() = default;
    virtual bool acceptsMouseInput() = 0;
};

} // namespace Receiver
