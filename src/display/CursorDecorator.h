#pragma once
// Draws the remote cursor into the picture at the model's cursor placement,
// unscaled: alpha-blended when the shape has alpha, else its mask ANDed and
// its colour image XORed.
#include "display/BitmapDecorator.h"
#include "gestures/Placement.h"

namespace Receiver {

class DisplayModel;

class CursorDecorator : public BitmapDecorator
{
public:
    explicit CursorDecorator(DisplayModel* model) : m_model(model) {}

    void decorate(Utilities::Bitmap& target, int left, int top, int right, int bottom) override;
    virtual void setSessionId(int sessionId) { m_sessionId = sessionId; }
    virtual Utilities::Pixel::Placement cursorPlacement() const;

protected:
    DisplayModel* m_model;
    int m_sessionId = 0;
};

// The cursor at a position of the view's choosing.
class ManualCursorDecorator : public CursorDecorator
{
public:
    using CursorDecorator::CursorDecorator;

    Utilities::Pixel::Placement cursorPlacement() const override;
    virtual void setPosition(Utilities::Pixel::Point position) { m_position = position; }

private:
    Utilities::Pixel::Point m_position;
};

} // namespace Receiver
