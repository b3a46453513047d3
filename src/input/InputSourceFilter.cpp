/*
 * Swallows the mouse input that Windows derives from touch by comparing the time of each mouse
 * event with that of the last touch message; native messages and Qt events share one touch state.
 */
#include "input/InputSourceFilter.h"

namespace Receiver {

namespace {

bool isMouseMessage(uint32_t message)
{
    return message >= WM_MOUSEMOVE && message <= WM_MOUSEHWHEEL;
}

} // namespace

std::shared_ptr<InputSourceFilter> InputSourceFilter::create(std::chrono::microseconds switchDelay)
{
    return std::make_shared<InputSourceFilter>(switchDelay);
}

InputSourceFilter::InputSourceFilter(std::chrono::microseconds switchDelay) : m_switchDelay(switchDelay) {}

bool InputSourceFilter::winEvent(MSG* message, intptr_t* result)
{
    if (!message)
        return false;
    if (message->message == WM_TOUCH) {
        m_lastTouchTime = GestureClock::now();
        m_touchSeen = true;
        m_touchActive = true;
        return false;
    }
    // The delay is asked last because asking can end the touch state, which only mouse input may
    // do.
    if (!isMouseMessage(message->message) || !m_touchActive || touchDelayPassed())
        return false;
    if (result)
        *result = 0;
    return true;
}

bool InputSourceFilter::acceptMouseEvent()
{
    return !m_touchActive || touchDelayPassed();
}

bool InputSourceFilter::touchDelayPassed()
{
    // With a delay of 1 s, mouse input 1.0 s after the touch is still refused.
    if (m_touchSeen && GestureClock::now() - m_lastTouchTime <= m_switchDelay)
        return false;
    m_touchActive = false;
    return true;
}

} // namespace Receiver
