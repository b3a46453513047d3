#pragma once
// An object switched on and off as a whole.
namespace Utilities {

class IActiveObj
{
public:
    virtual ~IActiveObj() = default;
    virtual void activate() = 0;
    virtual void deactivate() = 0;
    virtual bool isActive() = 0;
    virtual void process() = 0;
};

} // namespace Utilities
