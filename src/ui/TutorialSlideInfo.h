#pragma once
// One slide of a tutorial: the picture's resource or file path, and whether
// it is an animation (played with a movie player) or a still picture (shown as
// a background image). A tutorial is an ordered list of them, at least one.
#include <list>
#include <string>

namespace Receiver {

struct TutorialSlideInfo
{
    std::string path;
    bool isMovie = false;
};

typedef std::list<TutorialSlideInfo> TutorialSlideList;

// The four still slides of the gesture tutorial, in order.
TutorialSlideList gestureTutorialSlides();

} // namespace Receiver
