/*
 * Runs the stored stop callback, or does nothing when it is empty.
 */
#include "automation/StopObject.h"

#include <utility>

StopObject::StopObject(std::function<void()> stop) : m_stop(std::move(stop)) {}

StopObject::~StopObject() = default;

void StopObject::run()
{
    if (m_stop)
        m_stop();
}
