#pragma once
// A child widget that takes touch as the display view does: it accepts every
// touch event, so that the whole sequence reaches Qt's gesture manager, and
// accepts every gesture event, showing each gesture to an optional observer.
#include <QGesture>
#include <QGestureEvent>
#include <QWidget>

#include <functional>

namespace QxGestureTest {

class TouchTargetWidget : public QWidget
{
public:
    explicit TouchTargetWidget(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_AcceptTouchEvents);
        setGeometry(40, 30, 640, 480);
    }

    std::function<void(QGesture*)> observer;

protected:
    bool event(QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            event->accept();
            return true;
        case QEvent::Gesture: {
            auto* gestures = static_cast<QGestureEvent*>(event);
            for (QGesture* gesture : gestures->gestures()) {
                if (observer)
                    observer(gesture);
                gestures->accept(gesture);
            }
            return true;
        }
        default:
            return QWidget::event(event);
        }
    }
};

} // namespace QxGestureTest
