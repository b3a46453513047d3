/*
 * Measures how late the event loop serves a repeating timer, by comparing a running clock with its
 * reading at the previous tick.
 */
#include "app/GuiStallWatch.h"

#include "core/Log.h"

#include <QtGlobal>

#include <algorithm>

namespace Receiver {

GuiStallWatch::GuiStallWatch() : m_on(qEnvironmentVariableIsSet("QX_GUI_STALL_WATCH"))
{
    if (!m_on)
        return;
    m_clock.start();
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    m_timer.start(20);
}

GuiStallWatch::~GuiStallWatch()
{
    finish();
}

void GuiStallWatch::tick()
{
    const qint64 now = m_clock.elapsed();
    const qint64 gap = now - m_last;
    m_last = now;
    m_longest = std::max(m_longest, gap);
    if (gap > 200)
        QX_LOG_INFO("GuiStallWatch: the GUI thread stalled " << gap << " ms");
}

void GuiStallWatch::finish()
{
    if (!m_on)
        return;
    // Counts the gap still open since the last timeout, so a stall just before the end is
    // included.
    tick();
    m_timer.stop();
    // Makes a second finish, such as the destructor's, return early.
    m_on = false;
    QX_LOG_INFO("GuiStallWatch: the longest stall was " << m_longest << " ms");
}

} // namespace Receiver
