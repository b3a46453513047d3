// The gesture states give the recognizers they no longer use back: a reload
// of the user's mappings replaces the mappings' recognizers instead of
// adding to them, mode switches add none, and the states' end deletes all of
// theirs, also when touches on the view made gestures of their types.
#include "GestureStatesOfOneView.h"
#include "support/CountedGestureRecognizer.h"

#include <QPointingDevice>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using QxTest::CountedGestureRecognizer;

class GestureRecognizerRelease : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.setAttribute(Qt::WA_AcceptTouchEvents);
        view.setGeometry(100, 100, 320, 240);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // One finger down and up, then three: Qt makes gestures of every type
    // the view grabs.
    void touchTheView()
    {
        static QPointingDevice* device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
        QTest::touchEvent(&view, device).press(0, QPoint(50, 50));
        QTest::touchEvent(&view, device).release(0, QPoint(50, 50));
        QTest::touchEvent(&view, device)
            .press(0, QPoint(50, 50))
            .press(1, QPoint(90, 50))
            .press(2, QPoint(130, 50));
        QTest::touchEvent(&view, device)
            .release(0, QPoint(50, 50))
            .release(1, QPoint(90, 50))
            .release(2, QPoint(130, 50));
    }

    QWidget view;
};

TEST_F(GestureRecognizerRelease, ReloadsAndSwitchesKeepTheRecognizersAndTheStatesEndDeletesThem)
{
    const int before = CountedGestureRecognizer::liveCount();
    {
        QxInputTest::GestureStatesOfOneView states(&view);
        states.activate();
        ASSERT_TRUE(states.bothStatesRegistered());
        const int made = CountedGestureRecognizer::gesturesMade();
        touchTheView();
        ASSERT_LT(made, CountedGestureRecognizer::gesturesMade()) << "the touches made no gestures";
        const int first = CountedGestureRecognizer::liveCount();
        const int types = states.typesRegistered();
        // The direct-touch and virtual-mouse recognizers and three for the mappings.
        EXPECT_LT(before, first);

        for (int i = 0; i < 10; ++i) {
            states.reload();
            touchTheView();
        }
        EXPECT_EQ(first, CountedGestureRecognizer::liveCount()) << "after 10 reloads";
        EXPECT_EQ(types, states.typesRegistered());

        for (int i = 0; i < 10; ++i) {
            states.switchOnce();
            touchTheView();
        }
        EXPECT_EQ(first, CountedGestureRecognizer::liveCount()) << "after 10 switches";
        EXPECT_EQ(types, states.typesRegistered());
    }
    EXPECT_EQ(before, CountedGestureRecognizer::liveCount()) << "after the states' end";
    // Touch on the view reaches no recognizer of theirs.
    touchTheView();
}

} // namespace
