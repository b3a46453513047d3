/*
 * Reports the stored touch flag, which stays false unless a derived class sets it.
 */
#include "core/SystemHardwareInfo.h"

namespace Utilities {

SystemHardwareInfo::SystemHardwareInfo() = default;
SystemHardwareInfo::~SystemHardwareInfo() = default;

bool SystemHardwareInfo::isTouchEnabled()
{
    return m_isTouchEnabled;
}

} // namespace Utilities
