// The gesture mapping controller through Qt's real gesture manager: scripted
// recognizers report gestures on a widget when a script event reaches it,
// and recording responses show which gestures the controller acted on, with
// which hot spot and scroll offset, and which it accepted or ignored.
#include "InputDoubles.h"

#include "input/GestureInputMappingMode.h"
#include "input/GestureMappingController.h"
#include "input/GestureMappingParts.h"
#include "input/InputSystemFacade.h"

#include <QApplication>
#include <QGesture>
#include <QGestureEvent>
#include <QGestureRecognizer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

namespace {

using namespace QxInputTest;
using namespace Receiver;

// What one scripted recognizer reports for one script event.
struct Step
{
    QGestureRecognizer::Result result = QGestureRecognizer::TriggerGesture;
    QVariant priority; // no value: the gesture has no priority
    std::optional<QPointF> hotSpot;
};

// Tells the scripted recognizers, by their tags, what to report.
class ScriptEvent : public QEvent
{
public:
    explicit ScriptEvent(std::map<int, Step> steps) : QEvent(type()), steps(std::move(steps)) {}
    static QEvent::Type type()
    {
        static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
        return t;
    }
    std::map<int, Step> steps;
};

class ScriptedRecognizer : public QGestureRecognizer
{
public:
    explicit ScriptedRecognizer(int tag) : m_tag(tag) {}
    QGesture* create(QObject*) override { return new QGesture; }
    Result recognize(QGesture* gesture, QObject*, QEvent* event) override
    {
        if (event->type() != ScriptEvent::type())
            return Ignore;
        const auto& steps = static_cast<ScriptEvent*>(event)->steps;
        const auto step = steps.find(m_tag);
        if (step == steps.end())
            return Ignore;
        gesture->setProperty("priority", step->second.priority);
        if (step->second.hotSpot)
            gesture->setHotSpot(*step->second.hotSpot);
        return step->second.result;
    }

private:
    const int m_tag;
};

// One run of a response: its name, the gesture's state and hot spot.
struct ResponseRun
{
    std::string response;
    Qt::GestureState state;
    QPointF hotSpot;
};

class RecordingResponse : public IGestureResponse
{
public:
    RecordingResponse(std::string name, std::vector<ResponseRun>* runs, bool result = true)
        : m_name(std::move(name)), m_runs(runs), m_result(result)
    {
    }
    bool execute(QGesture* gesture, GestureResponseContext* context) override
    {
        m_runs->push_back(ResponseRun{m_name, gesture->state(), gesture->hotSpot()});
        if (onRun)
            onRun();
        return m_result;
    }
    std::function<void()> onRun;

private:
    std::string m_name;
    std::vector<ResponseRun>* m_runs;
    bool m_result;
};

// Records, for each gesture event, whether the controller acted and which
// gestures it left accepted.
class GestureWidget : public QWidget
{
public:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::Gesture || !controller)
            return QWidget::event(event);
        auto* gestures = static_cast<QGestureEvent*>(event);
        // Marked accepted before the controller sees them: one it ignores
        // reads false afterwards, one it leaves alone stays true.
        for (QGesture* gesture : gestures->gestures())
            gestures->setAccepted(gesture, true);
        handled.push_back(controller->gestureEvent(gestures, Utilities::Pixel::Point(7, 9)));
        for (QGesture* gesture : gestures->gestures())
            accepted[static_cast<int>(gesture->gestureType())] = gestures->isAccepted(gesture);
        return true;
    }
    GestureMappingController* controller = nullptr;
    std::vector<bool> handled;
    std::map<int, bool> accepted; // by gesture type, for the last event
};

class GestureMappingControllerTest : public ::testing::Test
{
protected:
    GestureMappingControllerTest()
    {
        GestureMappingParts parts = GestureMappingParts::standard();
        parts.makeController = [this](const std::shared_ptr<InputSystemFacade>& f, QWidget* w,
                                      GestureMappingState& owner) {
            made = std::make_shared<GestureMappingController>(f, w, &owner);
            return made;
        };
        state = std::make_unique<GestureInputMappingMode>(facade, &widget, parts);
        widget.controller = made.get();
        widget.resize(200, 200);
    }
    ~GestureMappingControllerTest() override
    {
        for (int id : registered)
            made->unregisterRecognizer(id);
    }

    // Registers a scripted recognizer with the tag for the gesture id.
    int add(int gestureId, int tag)
    {
        made->registerRecognizer(gestureId, new ScriptedRecognizer(tag));
        registered.push_back(gestureId);
        return made->findGestureType(gestureId);
    }
    void activate()
    {
        made->activateRecognizers();
        made->setActive(true);
    }
    void script(std::map<int, Step> steps)
    {
        ScriptEvent event(std::move(steps));
        QApplication::sendEvent(&widget, &event);
    }
    std::shared_ptr<RecordingResponse> respond(int gestureId, Qt::GestureState state, const std::string& name,
                                               bool result = true)
    {
        auto response = std::make_shared<RecordingResponse>(name, &runs, result);
        made->setResponse(gestureId, state, response);
        return response;
    }
    std::vector<std::string> triggered() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : *journal)
            if (line.rfind("ui.gestureTriggered", 0) == 0)
                lines.push_back(line);
        return lines;
    }

    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<InputSystemFacade> facade = std::make_shared<InputSystemFacade>(
        std::make_shared<RecordingTransport>(journal), std::make_shared<RecordingUi>(journal));
    GestureWidget widget;
    std::shared_ptr<GestureMappingController> made;
    std::unique_ptr<GestureInputMappingMode> state;
    std::vector<int> registered;
    std::vector<ResponseRun> runs;
};

TEST_F(GestureMappingControllerTest, ActsOnTheGesturesOfTheHighestPriorityOrOnAllWithoutOne)
{
    // Three recognizers (tags 1, 2, 3) for gesture ids 21, 22, 23.
    struct Case
    {
        const char* name;
        QVariant priorities[3];
        std::vector<std::string> acted; // in any order
        std::vector<int> leftAlone;     // tags neither accepted nor ignored
    };
    const Case cases[] = {
        {"2, 5 and none: only 5", {QVariant(2), QVariant(5), QVariant()}, {"r22"}, {1, 3}},
        {"3 and 3: both", {QVariant(3), QVariant(3), QVariant()}, {"r21", "r22"}, {3}},
        {"none: all", {QVariant(), QVariant(), QVariant()}, {"r21", "r22", "r23"}, {}},
        {"an explicit -1 counts as none", {QVariant(-1), QVariant(), QVariant(-1)}, {"r21", "r22", "r23"}, {}},
    };
    std::map<int, int> typeOfTag;
    for (int tag = 1; tag <= 3; ++tag) {
        typeOfTag[tag] = add(20 + tag, tag);
        respond(20 + tag, Qt::GestureStarted, "r" + std::to_string(20 + tag));
    }
    activate();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runs.clear();
        widget.accepted.clear();
        std::map<int, Step> steps;
        for (int tag = 1; tag <= 3; ++tag)
            steps[tag] = Step{QGestureRecognizer::TriggerGesture, c.priorities[tag - 1], std::nullopt};
        script(steps);
        std::vector<std::string> acted;
        for (const ResponseRun& run : runs)
            acted.push_back(run.response);
        std::sort(acted.begin(), acted.end());
        EXPECT_EQ(c.acted, acted);
        ASSERT_FALSE(widget.handled.empty());
        EXPECT_TRUE(widget.handled.back());
        for (int tag : c.leftAlone)
            EXPECT_TRUE(widget.accepted[typeOfTag[tag]]) << "tag " << tag << " was ignored";
        for (const ResponseRun& run : runs)
            EXPECT_TRUE(widget.accepted[typeOfTag[std::stoi(run.response.substr(1)) - 20]]) << run.response;
        // Finish all three, so that the next case starts them anew.
        std::map<int, Step> finish;
        for (int tag = 1; tag <= 3; ++tag)
            finish[tag] = Step{QGestureRecognizer::CancelGesture, QVariant(), std::nullopt};
        script(finish);
    }
}

TEST_F(GestureMappingControllerTest, AGestureWithoutAResponseForItsStateIsIgnoredAndShowsNoNotification)
{
    const int type = add(8, 1);
    respond(8, Qt::GestureFinished, "finished");
    activate();
    script({{1, Step{QGestureRecognizer::TriggerGesture, QVariant(), std::nullopt}}}); // started: none
    EXPECT_TRUE(runs.empty());
    ASSERT_EQ(1u, widget.accepted.count(type));
    EXPECT_FALSE(widget.accepted[type]);
    EXPECT_FALSE(widget.handled.back());
    EXPECT_TRUE(triggered().empty());

    script({{1, Step{QGestureRecognizer::FinishGesture, QVariant(), std::nullopt}}});
    ASSERT_EQ(1u, runs.size());
    EXPECT_TRUE(widget.accepted[type]);
    EXPECT_EQ(std::vector<std::string>{"ui.gestureTriggered 8"}, triggered());
}

TEST_F(GestureMappingControllerTest, ARefusedResponseIgnoresTheGestureButStillNotifies)
{
    const int type = add(2, 1);
    respond(2, Qt::GestureStarted, "refused", false);
    activate();
    script({{1, Step{}}});
    ASSERT_EQ(1u, runs.size());
    EXPECT_FALSE(widget.accepted[type]);
    EXPECT_FALSE(widget.handled.back());
    EXPECT_EQ(std::vector<std::string>{"ui.gestureTriggered 2"}, triggered());
}

TEST_F(GestureMappingControllerTest, AResponseThatDeactivatesTheControllerEndsTheEvent)
{
    add(3, 1);
    add(4, 2);
    auto toggle = respond(3, Qt::GestureStarted, "toggle");
    auto other = respond(4, Qt::GestureStarted, "other");
    // Whichever runs first takes the controller off the stack.
    toggle->onRun = [this] { made->setActive(false); };
    other->onRun = [this] { made->setActive(false); };
    activate();
    script({{1, Step{}}, {2, Step{}}});
    EXPECT_EQ(1u, runs.size());
}

TEST_F(GestureMappingControllerTest, AnInactiveControllerActsOnNothing)
{
    add(0, 1);
    respond(0, Qt::GestureStarted, "tap");
    made->activateRecognizers(); // grabbed, but not active
    script({{1, Step{}}});
    EXPECT_TRUE(runs.empty());
    EXPECT_FALSE(widget.handled.empty() || widget.handled.back());
}

TEST_F(GestureMappingControllerTest, ADragInAScrolledWindowReachesEachResponseWithTheGesturesOwnHotSpotOnScreen)
{
    add(12, 1);
    respond(12, Qt::GestureStarted, "down");
    respond(12, Qt::GestureUpdated, "move");
    respond(12, Qt::GestureFinished, "up");
    activate();
    // Qt delivers a gesture with a hot spot to the widget under it, which it
    // asks the X server for: on a shared display another program's window
    // could stand there, so this case takes the screen to itself.
    widget.setGeometry(0, 0, 200, 200);
    widget.show();
    state->scrollOffset(30, 200); // as the view's router passes the window's scroll bars on
    const QPointF hotSpot(10.5, 20);
    script({{1, Step{QGestureRecognizer::TriggerGesture, QVariant(), hotSpot}}});
    script({{1, Step{QGestureRecognizer::TriggerGesture, QVariant(), hotSpot}}});
    // The drag recognizer sets no hot spot once no finger is down.
    script({{1, Step{QGestureRecognizer::FinishGesture, QVariant(), std::nullopt}}});
    ASSERT_EQ(3u, runs.size());
    const char* names[] = {"down", "move", "up"};
    const Qt::GestureState states[] = {Qt::GestureStarted, Qt::GestureUpdated, Qt::GestureFinished};
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(names[i], runs[i].response);
        EXPECT_EQ(states[i], runs[i].state);
        EXPECT_EQ(hotSpot, runs[i].hotSpot);
    }
    state->scrollOffset(0, 0);
}

TEST_F(GestureMappingControllerTest, RegistrationKeepsOneRecognizerPerIdAndUnregisteringDropsTheResponses)
{
    const int type = add(5, 1);
    ASSERT_NE(IGestureMappingController::noGestureType, type);
    // A second recognizer for the same id is not registered.
    made->registerRecognizer(5, new ScriptedRecognizer(2));
    EXPECT_EQ(1u, made->recognizerIds().size());
    EXPECT_EQ(type, made->findGestureType(5));

    // Unregistering an id without a gesture type still drops its responses.
    respond(30, Qt::GestureFinished, "unregistered");
    ASSERT_NE(nullptr, made->response(30, Qt::GestureFinished));
    made->unregisterRecognizer(30);
    EXPECT_EQ(nullptr, made->response(30, Qt::GestureFinished));
    EXPECT_EQ(type, made->findGestureType(5));

    respond(5, Qt::GestureStarted, "five");
    activate();
    made->unregisterRecognizer(5);
    registered.clear();
    EXPECT_EQ(nullptr, made->response(5, Qt::GestureStarted));
    EXPECT_EQ(IGestureMappingController::noGestureType, made->findGestureType(5));
    EXPECT_TRUE(made->recognizerIds().empty());
    // Its type is no longer grabbed on the view: nothing reaches it.
    script({{1, Step{}}});
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(widget.handled.empty());
}

TEST_F(GestureMappingControllerTest, TheContextRecordsTheCursorOfTheCurrentEventOnRequest)
{
    add(4, 1);
    auto record = respond(4, Qt::GestureStarted, "record");
    record->onRun = [this] { made->recordCursorPosition(); };
    activate();
    EXPECT_EQ(Utilities::Pixel::Point(0, 0), made->responseContext().cursorPosition);
    script({{1, Step{}}});
    EXPECT_EQ(Utilities::Pixel::Point(7, 9), made->responseContext().cursorPosition);
    EXPECT_EQ(static_cast<IGestureResponseOwner*>(made.get()), made->responseContext().controller);
    EXPECT_EQ(facade, made->responseContext().inputSystem);
}

} // namespace
