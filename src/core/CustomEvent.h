#pragma once
// Qt events of the system's own types. Every carried event class T derives from
// CustomEvent<T>; each T gets its own event type number, 1000 plus a value drawn
// once from a process-wide counter. The numbers depend on the order in which
// the types are first used and are never stored or sent anywhere.
#include "core/ThreadSanitizerHandOver.h"

#include <QEvent>

namespace Utilities {

// Returns the counter's current value and increments it.
unsigned allocateCustomEventType();

template <class T>
class CustomEvent : public QEvent {
public:
    CustomEvent() : QEvent(eventType()) { (void)s_drawnAtStart; }

    // T's event type; receivers compare an event's type() with it.
    static QEvent::Type eventType()
    {
        static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::User + allocateCustomEventType());
        return type;
    }

    // An event posted from another thread is read here first.
    static bool isA(const QEvent* event)
    {
        if (!event)
            return false;
        handOverAcquire(event);
        return event->type() == eventType();
    }

private:
    // Draws T's number during static initialisation of every program that uses T.
    static const QEvent::Type s_drawnAtStart;
};

template <class T>
const QEvent::Type CustomEvent<T>::s_drawnAtStart = CustomEvent<T>::eventType();

} // namespace Utilities
