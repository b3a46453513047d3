#pragma once
// Carries the floor-owner flag to the display model's GUI thread.
#include "core/CustomEvent.h"

namespace Receiver {

class UpdateFloorOwnerEvent : public Utilities::CustomEvent<UpdateFloorOwnerEvent>
{
public:
    explicit UpdateFloorOwnerEvent(bool owner) : m_owner(owner) {}
    bool owner() const { return m_owner; }

private:
    bool m_owner;
};

} // namespace Receiver
