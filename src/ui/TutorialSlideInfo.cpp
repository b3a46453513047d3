/*
 * Lists the gesture pictures in the order the viewer shows them; false marks a still picture.
 */
#include "ui/TutorialSlideInfo.h"

namespace Receiver {

TutorialSlideList gestureTutorialSlides()
{
    return {{":/tutorial/gestures/slide01", false},
            {":/tutorial/gestures/slide02", false},
            {":/tutorial/gestures/slide03", false},
            {":/tutorial/gestures/slide04", false}};
}

} // namespace Receiver
