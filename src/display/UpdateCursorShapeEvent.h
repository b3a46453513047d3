#pragma once
// Carries a copy of a cursor shape to the display model's GUI thread.
#include "core/CustomEvent.h"

#include <Cursors/ICursorShapeData.h>

namespace Receiver {

class UpdateCursorShapeEvent : public Utilities::CustomEvent<UpdateCursorShapeEvent>
{
public:
    explicit UpdateCursorShapeEvent(const Cursors::ICursorShapeData& shape) : m_shape(shape) {}
    const Cursors::ICursorShapeData& shape() const { return m_shape; }

private:
    Cursors::ICursorShapeData m_shape;
};

} // namespace Receiver
