#pragma once
// Posted by a property to itself after its value changed; when the property's
// thread handles it, the property emits its change signal.
#include "core/CustomEvent.h"

namespace Utilities {
class QProperty;
}

class EmitPropertyEvent : public Utilities::CustomEvent<EmitPropertyEvent>
{
public:
    explicit EmitPropertyEvent(Utilities::QProperty* property) : m_property(property) {}

    Utilities::QProperty* getProperty() const { return m_property; }

private:
    Utilities::QProperty* m_property;
};
