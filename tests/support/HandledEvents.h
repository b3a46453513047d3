#pragma once
// Counts the events the GUI thread hands to one object while it lives, or,
// by default, to every object (an event filter on the application).
//
//   QxTest::HandledEvents handled;
//   QCoreApplication::sendPostedEvents();
//   EXPECT_LE(handled.count(), 8);
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace QxTest {

class HandledEvents : public QObject
{
public:
    explicit HandledEvents(QObject* watched = QCoreApplication::instance()) : m_watched(watched)
    {
        m_watched->installEventFilter(this);
    }
    ~HandledEvents() override { m_watched->removeEventFilter(this); }
    HandledEvents(const HandledEvents&) = delete;
    HandledEvents& operator=(const HandledEvents&) = delete;

    int count() const { return m_count; }

    bool eventFilter(QObject*, QEvent*) override
    {
        ++m_count;
        return false;
    }

private:
    QObject* const m_watched;
    int m_count = 0;
};

} // namespace QxTest
