#pragma once
// A quick straight stroke of N fingers: finishes when, within 300 ms of the
// touch begin, every finger travelled more than 80 pixels and stayed within
// 50 pixels of the axis in the allowed direction, with exactly N fingers at
// some moment and never more. Reported once, as finished.
#include "gestures/GestureRecognizer.h"

namespace Receiver {

class NSwipeGesture;

class NSwipeGestureRecognizer : public GestureRecognizer
{
public:
    // Direction codes (screen y grows downwards).
    enum Direction {
        Horizontal = 0,
        Right = 1,
        Vertical = 2,
        Left = 3,
        Down = 4,
        Up = 5,
    };

    NSwipeGestureRecognizer(int fingerCount, int direction);

    QGesture* create(QObject* target) override;
    void reset(QGesture* state) override;

    int direction() const { return m_direction; }

protected:
    Result onTouchUpdate(GestureBase* gesture, QTouchEvent* event) override;
    Result onTouchEnd(GestureBase* gesture, QTouchEvent* event) override;

    virtual void checkDirection(NSwipeGesture* gesture, QTouchEvent* event);
    virtual void checkDistance(NSwipeGesture* gesture, QTouchEvent* event);
    virtual void checkSpeed(NSwipeGesture* gesture);
    virtual void updateHotSpot(NSwipeGesture* gesture, QTouchEvent* event);

private:
    bool pointKeepsDirection(double dx, double dy) const;

    int m_direction;
};

} // namespace Receiver
