#pragma once
// Recognizers that count themselves: a factory wrapping the gesture factory
// whose recognizers pass everything to the factory's recognizer of the same
// id and keep a count of those alive (GUI thread only), to see who deletes
// them and when.
#include "gestures/GestureFactory.h"

#include <QGestureRecognizer>

#include <memory>

namespace QxTest {

class CountedGestureRecognizer : public QGestureRecognizer
{
public:
    explicit CountedGestureRecognizer(QGestureRecognizer* inner) : m_inner(inner) { ++liveCount(); }
    ~CountedGestureRecognizer() override { --liveCount(); }

    QGesture* create(QObject* target) override
    {
        if (target)
            ++gesturesMade();
        return m_inner->create(target);
    }
    Result recognize(QGesture* gesture, QObject* watched, QEvent* event) override
    {
        return m_inner->recognize(gesture, watched, event);
    }
    void reset(QGesture* gesture) override { m_inner->reset(gesture); }

    // Recognizers of this kind alive in the program.
    static int& liveCount()
    {
        static int live = 0;
        return live;
    }

    // Gestures made for a target (Qt makes them when a touch reaches a view
    // that grabs their type), by all of them.
    static int& gesturesMade()
    {
        static int made = 0;
        return made;
    }

private:
    std::unique_ptr<QGestureRecognizer> m_inner;
};

class CountedGestureFactory : public Receiver::IGestureRecognizerFactory
{
public:
    QGestureRecognizer* createRecognizer(int gestureId) override
    {
        QGestureRecognizer* inner = m_factory.createRecognizer(gestureId);
        return inner ? new CountedGestureRecognizer(inner) : nullptr;
    }

private:
    Receiver::GestureFactory m_factory;
};

} // namespace QxTest
