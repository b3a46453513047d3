#pragma once
// Whether the local machine has touch input, found out when the object is built.
namespace Utilities {

class SystemHardwareInfo
{
public:
    SystemHardwareInfo();
    virtual ~SystemHardwareInfo();

    virtual bool isTouchEnabled();
    virtual void initTouchEnabled() = 0;

protected:
    bool m_isTouchEnabled = false;
};

} // namespace Utilities
