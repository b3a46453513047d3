/*
 * Decodes a gesture id by arithmetic on fixed id ranges and makes the matching recognizer. Ids
 * below 16 come in blocks of four, one block per kind, and swipes in blocks of five, one block per
 * finger count; the last two ids stand alone. The order of the cases and of kSwipeDirections is
 * therefore part of the id scheme.
 */
#include "gestures/GestureFactory.h"

#include "core/Log.h"
#include "gestures/NCoarseTapGestureRecognizer.h"
#include "gestures/NDragGestureRecognizer.h"
#include "gestures/NPanGestureRecognizer.h"
#include "gestures/NSwipeGestureRecognizer.h"
#include "gestures/NTapAndHoldGestureRecognizer.h"
#include "gestures/NTapGestureRecognizer.h"
#include "gestures/PinchGestureRecognizer.h"

namespace Receiver {

namespace {

constexpr int kFirstSwipeId = 16;
constexpr int kPinchId = 36;
constexpr int kCoarseTapId = 37;

// The swipe directions of ids 16-35, in turn for each finger count.
constexpr int kSwipeDirections[] = {NSwipeGestureRecognizer::Left, NSwipeGestureRecognizer::Right,
                                    NSwipeGestureRecognizer::Up, NSwipeGestureRecognizer::Down,
                                    NSwipeGestureRecognizer::Horizontal};

} // namespace

GestureFactory::GestureFactory()
{
    QX_LOG_DEBUG("GestureFactory - ctor");
}

QGestureRecognizer* GestureFactory::createRecognizer(int gestureId)
{
    if (gestureId >= 0 && gestureId < kFirstSwipeId) {
        // The remainder gives the fingers and the quotient the kind: id 6 has 6 % 4 + 1 = 3
        // fingers and 6 / 4 = 1, a three-finger pan.
        const int fingers = gestureId % 4 + 1;
        switch (gestureId / 4) {
        case 0:
            return new NTapGestureRecognizer(fingers);
        case 1:
            return new NPanGestureRecognizer(fingers);
        case 2:
            return new NTapAndHoldGestureRecognizer(fingers);
        // Only quotient 3 gets here, as the id is below 16.
        default:
            return new NDragGestureRecognizer(fingers);
        }
    }
    if (gestureId >= kFirstSwipeId && gestureId < kPinchId) {
        // Id 23 has index 7, so 7 / 5 + 1 = 2 fingers and direction 7 % 5 = 2, a two-finger swipe
        // up.
        const int index = gestureId - kFirstSwipeId;
        return new NSwipeGestureRecognizer(index / 5 + 1, kSwipeDirections[index % 5]);
    }
    if (gestureId == kPinchId)
        return new PinchGestureRecognizer();
    if (gestureId == kCoarseTapId)
        return new NCoarseTapGestureRecognizer();
    QX_LOG_ERROR("GestureFactory::createRecognizer: invalid gesture id " << gestureId);
    return nullptr;
}

} // namespace Receiver
