/*
 * Runs a stored function on the GUI thread: customEvent keeps the event in m_event while the base
 * class delivers it, because run takes no argument to receive it.
 */
#include "automation/CoQxreceiverThreadDispatcherObject.h"

#include <QEvent>

#include <utility>

CoQxreceiverThreadDispatcherObject::CoQxreceiverThreadDispatcherObject(Work work) : m_work(std::move(work)) {}

CoQxreceiverThreadDispatcherObject::~CoQxreceiverThreadDispatcherObject() = default;

void CoQxreceiverThreadDispatcherObject::customEvent(QEvent* event)
{
    m_event = event;
    Utilities::CustomEventObject::customEvent(event);
    m_event = nullptr;
}

void CoQxreceiverThreadDispatcherObject::run()
{
    if (m_work && m_event)
        m_work(*m_event);
}
