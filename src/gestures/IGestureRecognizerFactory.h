#pragma once
// Makes the recognizer of a gesture id.
class QGestureRecognizer;

namespace Receiver {

class IGestureRecognizerFactory
{
public:
    virtual ~IGestureRecognizerFactory() = default;
    // A new recognizer owned by the caller; null for an id it does not know.
    virtual QGestureRecognizer* createRecognizer(int gestureId) = 0;
};

} // namespace Receiver
