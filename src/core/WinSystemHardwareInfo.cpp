/*
 * Asks the platform for a touch screen during construction and stores the answer; calling
 * initTouchEnabled again refreshes it.
 */
#include "core/WinSystemHardwareInfo.h"

#include "core/Log.h"
#include "platform/TouchDetector.h"

namespace Utilities {

WinSystemHardwareInfo::WinSystemHardwareInfo()
{
    m_isTouchEnabled = false;
    initTouchEnabled();
}

WinSystemHardwareInfo::~WinSystemHardwareInfo() = default;

void WinSystemHardwareInfo::initTouchEnabled()
{
    m_isTouchEnabled = Platform::hasTouchScreen();
    QX_LOG_DEBUG("WinSystemHardwareInfo::initTouchEnabled - m_isTouchEnabled=" << (m_isTouchEnabled ? 1 : 0));
}

} // namespace Utilities
