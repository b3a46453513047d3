// The gesture notification controller with a scripted gesture mapping and a
// recording UI director in the object registry: which notices a triggered
// gesture asks for, and how the Qt adapter creates the controller.
#include "core/LogCapture.h"
#include "core/ZindraObjectT.h"
#include "core/ZindraRegistry.h"
#include "input/GestureNotificationController.h"
#include "input/IGestureNotificationDirector.h"
#include "input/InputSystemToQtAdapter.h"
#include "support/ScriptedGestureMapping.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Receiver;
using QxTest::action;

// Drives a GestureNotificationController by numeric gesture id and compares the notices it asks
// for, as text in call order. The fixture puts a gesture mapping and a director in the
// process-wide registry. A triggered id is turned into a gesture name, the name selects an action
// from the mapping, and the action decides between a passing notice, a sticky one or none. The
// last test goes through the Qt adapter instead, which makes its own controller and registers it.
class NoticeDirector : public IGestureNotificationDirector, public Zindra::ZindraObjectT<NoticeDirector>
{
public:
    // The fixture's destructor removes the director under this same string, so the two must change
    // together.
    ZINDRA_NAME("UIDirector")
    void showGestureNotification(int id) override { notices.push_back("show " + std::to_string(id)); }
    void showStickyGestureNotification(int id) override { notices.push_back("sticky " + std::to_string(id)); }
    void hideStickyGestureNotification(int id) override { notices.push_back("unsticky " + std::to_string(id)); }
    std::vector<std::string> notices;
};

class GestureNotifications : public ::testing::Test
{
protected:
    // The body runs after the members are initialised, so the mapping is already installed here.
    // Gestures are keyed by the names gestureName() returns, for example id 1 gives "2-Finger Tap"
    // and id 10 gives "3-Finger Press".
    GestureNotifications()
    {
        const Action keys = action("keys", false, {{0x41, "Down"}, {0x41, "Up"}});
        const Action latch = action("latch", true, {{0x11, "Down"}, {0x11, "Up"}});
        installed.mapping->map("2-Finger Tap", "Tap", 2, keys);
        installed.mapping->map("1-Finger SwypeAny", "SwipeAny", 1, keys);
        installed.mapping->map("1-Finger Press", "Press", 1, latch);
        installed.mapping->map("3-Finger Press", "Press", 3, latch);
        // Listed but without anything to run, which is a different case from a gesture the mapping
        // lacks, such as id 0.
        installed.mapping->map("4-Finger Drag", "Drag", 4, IGestureToActionMappingFacade::emptyAction());
    }
    // The registry outlives the fixture, so the entry is taken out here to keep one test's
    // director from reaching the next.
    ~GestureNotifications() override { registry->remove("UIDirector"); }

    Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
    QxTest::InstalledGestureMapping installed;
    std::shared_ptr<NoticeDirector> director = NoticeDirector::create(new NoticeDirector);
    GestureNotificationController controller;
};

TEST_F(GestureNotifications, TriggeredGesturesAskForTheirNotices)
{
    struct Case
    {
        const char* name;
        std::vector<int> triggered;
        std::vector<std::string> notices;
        std::vector<int> stickyAfter;
    };
    // Ids 1 and 20 carry the plain key action, 8 and 10 the toggleable one. In the fourth case 8
    // goes on, 10 goes on and then off, which leaves only 8 sticky.
    const Case cases[] = {
        {"a key sequence: a passing notice each time", {1, 1}, {"show 1", "show 1"}, {}},
        {"the one-finger horizontal swipe by its stored name", {20}, {"show 20"}, {}},
        {"a toggleable gesture: on, then off", {8, 8}, {"sticky 8", "unsticky 8"}, {}},
        {"two toggleable gestures", {8, 10, 10}, {"sticky 8", "sticky 10", "unsticky 10"}, {8}},
        {"pinch and coarse tap have no name", {36, 37}, {}, {}},
        {"ids outside the table", {-1, 38}, {}, {}},
        {"a gesture the mapping does not list", {0, 3}, {}, {}},
        {"a gesture mapped to the Empty action", {15}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new controller for each case, because sticky ids left on by one case would turn the
        // next case's "sticky" into "unsticky". The director is shared, so its list is cleared
        // instead.
        GestureNotificationController fresh;
        director->notices.clear();
        for (int id : c.triggered)
            fresh.gestureTriggered(id);
        EXPECT_EQ(c.notices, director->notices);
        EXPECT_EQ(c.stickyAfter, fresh.stickyIds());
    }
}

TEST_F(GestureNotifications, PinchAndCoarseTapDoNotReachTheMapping)
{
    installed.mapping->lookups = 0;
    controller.gestureTriggered(36);
    controller.gestureTriggered(37);
    EXPECT_EQ(0, installed.mapping->lookups);
}

TEST_F(GestureNotifications, DismissingSwitchesTheStickyNoticesOffInTheOrderTheyCameOn)
{
    // 10 comes before 8 so that the order of arrival differs from the numeric order.
    controller.gestureTriggered(10);
    controller.gestureTriggered(8);
    director->notices.clear();
    controller.dismissGestureNotifications();
    EXPECT_EQ((std::vector<std::string>{"unsticky 10", "unsticky 8"}), director->notices);
    EXPECT_TRUE(controller.stickyIds().empty());
    // After the dismissal the same gesture switches on again rather than off, so the sticky state
    // was dropped along with the notice.
    controller.gestureTriggered(8);
    EXPECT_EQ("sticky 8", director->notices.back());
}

TEST_F(GestureNotifications, WithoutAMappingNothingIsShownAndOneErrorIsLogged)
{
    // Both the fixture's pointer and the registry's entry are let go, so that a lookup by name
    // finds no mapping.
    installed.mapping.reset();
    registry->remove(QxTest::ScriptedGestureMapping::zindraName());
    QxTest::LogCapture log;
    // Passing and toggleable ids are mixed; the three triggers together may log the error only
    // once.
    for (int id : {1, 8, 1})
        EXPECT_NO_THROW(controller.gestureTriggered(id));
    EXPECT_TRUE(director->notices.empty());
    EXPECT_EQ(1u, log.count("ERROR - GestureNotificationController::gestureTriggered"));
}

TEST_F(GestureNotifications, NamesEveryMappableGesture)
{
    const char* kinds[] = {"Tap", "Pan", "Press", "Drag"};
    // Four ids for each kind, by finger count: the three-finger press is 2 * 4 + 3 - 1 = 10.
    for (int kind = 0; kind < 4; ++kind)
        for (int fingers = 1; fingers <= 4; ++fingers)
            EXPECT_EQ(std::to_string(fingers) + "-Finger " + kinds[kind],
                      controller.gestureName(kind * 4 + fingers - 1));
    const char* swipes[] = {"SwipeLeft", "SwipeRight", "SwipeUp", "SwipeDown", "SwipeAny"};
    for (int swipe = 0; swipe < 5; ++swipe)
        for (int fingers = 1; fingers <= 4; ++fingers) {
            // The one irregular spelling has to match the key the mapping stores, otherwise id 20
            // would find no action.
            const std::string expected = swipe == 4 && fingers == 1
                                             ? "1-Finger SwypeAny"
                                             : std::to_string(fingers) + "-Finger " + swipes[swipe];
            // Swipes start at 16 and are grouped by finger count, five directions each:
            // three-finger SwipeDown is 16 + 3 + 2 * 5 = 29, and the last one is 35.
            EXPECT_EQ(expected, controller.gestureName(16 + swipe + (fingers - 1) * 5));
        }
    EXPECT_EQ("", controller.gestureName(36));
    EXPECT_EQ("", controller.gestureName(37));
}

TEST_F(GestureNotifications, TheQtAdapterCreatesTheControllerAtTheFirstTriggeredGesture)
{
    const std::string name = GestureNotificationController::zindraName();
    // The fixture's own controller is built directly and must not be registered, or the adapter
    // would have nothing to create.
    ASSERT_FALSE(registry->contains(name));
    InputSystemToQtAdapter adapter;
    // Dismissing with no controller yet must not bring one into being.
    adapter.dismissGestureNotifications();
    EXPECT_FALSE(registry->contains(name));

    QxTest::LogCapture log;
    adapter.gestureTriggered(8);
    ASSERT_TRUE(registry->contains(name));
    const auto created = registry->get<GestureNotificationController>(name);
    adapter.gestureTriggered(1);
    EXPECT_EQ(created, registry->get<GestureNotificationController>(name));
    EXPECT_EQ(1u, log.count("InputSystemToQtAdapter::gestureTriggered: Had to create the gesture notification "
                            "controller."));
    // The gesture that caused the creation still gets its notice.
    EXPECT_EQ((std::vector<std::string>{"sticky 8", "show 1"}), director->notices);

    adapter.dismissGestureNotifications();
    EXPECT_EQ("unsticky 8", director->notices.back());
    // Left registered, the controller would fail the check at the start of this test when it is
    // repeated in the same process.
    registry->remove(name);
}

} // namespace
