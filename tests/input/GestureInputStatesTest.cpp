// The direct-touch and virtual-mouse gesture states over recording
// recognizers, responses and mapping controllers: what each state registers
// and puts into its response table, the virtual-mouse switch through a real
// display view and router operator, and the reload of the user's mappings.
#include "InputDoubles.h"

#include "display/DisplayModel.h"
#include "display/DisplayView.h"
#include "display/InputRouter.h"
#include "display/VirtualMouseEvent.h"
#include "input/GestureControllerStack.h"
#include "input/GestureInputIgnored.h"
#include "input/GestureInputMappingMode.h"
#include "input/GestureInputVirtualMouse.h"
#include "input/GestureMappingParts.h"
#include "input/IGestureMappingController.h"
#include "input/IGestureMappingProvider.h"
#include "gestures/IGestureRecognizerFactory.h"
#include "input/IGestureResponseFactory.h"
#include "input/InputRouterOperator.h"
#include "input/InputSystemFacade.h"
#include "input/StickyKeyFilter.h"

#include <QCoreApplication>
#include <QGestureRecognizer>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using namespace QxInputTest;
using namespace Receiver;

using Registrations = std::vector<std::pair<int, int>>;   // gesture id, factory id
using Table = std::map<std::pair<int, int>, std::string>; // (gesture id, state) -> response

// A recognizer that remembers the factory id it was made for.
class FactoryIdRecognizer : public QGestureRecognizer
{
public:
    // The id is kept so that registerRecognizer can later tell which recognizer a state asked the
    // factory for. This need not be the gesture id it is registered under.
    explicit FactoryIdRecognizer(int factoryId) : factoryId(factoryId) {}
    QGestureRecognizer::Result recognize(QGesture*, QObject*, QEvent*) override { return Ignore; }
    const int factoryId;
};

// Passes the requested id straight into the recognizer. A state that asks for recognizer 37 and
// registers it as gesture 0 therefore shows up as the pair {0, 37}.
class RecordingRecognizerFactory : public IGestureRecognizerFactory
{
public:
    QGestureRecognizer* createRecognizer(int gestureId) override
    {
        return new FactoryIdRecognizer(gestureId);
    }
};

// Stands for a real response by name, so that a whole response table can be compared as strings.
// It is never meant to act on a gesture.
class NamedResponse : public IGestureResponse
{
public:
    explicit NamedResponse(std::string name) : name(std::move(name)) {}
    bool execute(QGesture*, GestureResponseContext*) override { return true; }
    const std::string name;
};

// A null response or one of another type gives "?", so a wrong entry shows as a table mismatch
// instead of a null dereference.
std::string nameOf(const std::shared_ptr<IGestureResponse>& response)
{
    const auto named = std::dynamic_pointer_cast<NamedResponse>(response);
    return named ? named->name : "?";
}

class RecordingResponseFactory : public IGestureResponseFactory
{
public:
    Response createLeftClickResponse() override { return make("LeftClick"); }
    Response createRightClickResponse() override { return make("RightClick"); }
    Response createToggleVirtualMouseResponse() override { return make("ToggleVirtualMouse"); }
    Response createMoveLeftButtonDownResponse() override { return make("MoveLeftButtonDown"); }
    Response createMouseMoveResponse() override { return make("MouseMove"); }
    Response createLeftButtonUpResponse() override { return make("LeftButtonUp"); }
    Response createMoveRightButtonDownResponse() override { return make("MoveRightButtonDown"); }
    Response createRightButtonUpResponse() override { return make("RightButtonUp"); }
    Response createMoveMiddleButtonDownResponse() override { return make("MoveMiddleButtonDown"); }
    Response createMiddleButtonUpResponse() override { return make("MiddleButtonUp"); }
    Response createPanResponse() override { return make("Pan"); }
    Response createZoomBeginResponse() override { return make("ZoomBegin"); }
    Response createZoomResponse() override { return make("Zoom"); }
    Response createZoomFinishedResponse() override { return make("ZoomFinished"); }
    Response createCursorRelativeLeftClickResponse() override { return make("CursorRelativeLeftClick"); }
    Response createCursorRelativeRightClickResponse() override { return make("CursorRelativeRightClick"); }
    Response createRecordedMoveResponse() override { return make("RecordedMove"); }
    Response createCursorRelativeMoveResponse() override { return make("CursorRelativeMove"); }
    Response createRecordedMiddleButtonDownResponse() override { return make("RecordedMiddleButtonDown"); }
    Response createCursorRelativeMiddleButtonUpResponse() override
    {
        return make("CursorRelativeMiddleButtonUp");
    }
    Response createRecordedLeftButtonDownResponse() override { return make("RecordedLeftButtonDown"); }
    Response createCursorRelativeLeftButtonUpResponse() override
    {
        return make("CursorRelativeLeftButtonUp");
    }
    Response createRecordedRightButtonDownResponse() override { return make("RecordedRightButtonDown"); }
    Response createCursorRelativeRightButtonUpResponse() override
    {
        return make("CursorRelativeRightButtonUp");
    }
    // The step becomes part of the name, so the expected tables also check the argument: a step of
    // 4 gives "GestureRelativeWheelEvent 4".
    Response createGestureRelativeWheelEventResponse(short step) override
    {
        return make("GestureRelativeWheelEvent " + std::to_string(step));
    }

private:
    static Response make(const std::string& name) { return std::make_shared<NamedResponse>(name); }
};

// Keeps recognizers and responses as a mapping controller does, and writes
// every registration, unregistration, grab and release to its journal.
class RecordingMappingController : public IGestureMappingController
{
public:
    // Takes ownership of the recognizer and files it under the next free gesture type. A second
    // registration of the same gesture id is not rejected but stored beside the first, which is
    // how recognizerCount can reveal a duplicate.
    void registerRecognizer(int gestureId, QGestureRecognizer* recognizer) override
    {
        // Owned before anything else runs, so the recognizer is freed even if a later step throws.
        // The raw pointer stays valid for the cast below because the object itself does not move.
        std::unique_ptr<QGestureRecognizer> owned(recognizer);
        const auto* made = dynamic_cast<FactoryIdRecognizer*>(recognizer);
        // -2 marks a recognizer that did not come from RecordingRecognizerFactory, so it cannot
        // match a pair in the expected lists.
        registrations.emplace_back(gestureId, made ? made->factoryId : -2);
        journal.push_back("register " + std::to_string(gestureId));
        m_recognizers[m_nextType] = std::make_pair(gestureId, std::move(owned));
        ++m_nextType;
    }
    // Drops one recognizer of the gesture, the one with the lowest type, and every response entry
    // of that gesture, whatever its state. The call is recorded even if nothing was registered
    // under the id, so surplus calls become visible.
    void unregisterRecognizer(int gestureId) override
    {
        unregistrations.push_back(gestureId);
        journal.push_back("unregister " + std::to_string(gestureId));
        m_recognizers.erase(findGestureType(gestureId));
        // erase returns the next valid iterator, so the loop must not advance again after removing
        // an entry.
        for (auto it = table.begin(); it != table.end();)
            it = it->first.first == gestureId ? table.erase(it) : std::next(it);
    }
    // Journals the gesture type handed out at registration, not the gesture id that the register
    // and unregister entries show.
    void activateRecognizer(int gestureType) override
    {
        journal.push_back("grab " + std::to_string(gestureType));
    }
    void activateRecognizers() override { journal.push_back("grab all"); }
    void deactivateRecognizers() override { journal.push_back("release all"); }
    // Translates a gesture id back to its type by searching the map in ascending type order, so
    // the earliest registration that still exists wins.
    int findGestureType(int gestureId) const override
    {
        for (const auto& recognizer : m_recognizers)
            if (recognizer.second.first == gestureId)
                return recognizer.first;
        return noGestureType;
    }
    void setResponse(int gestureId, Qt::GestureState state,
                     std::shared_ptr<IGestureResponse> response) override
    {
        // A run of setResponse calls leaves a single journal entry. The journal then shows when
        // the table was filled relative to registering and grabbing, while the table itself shows
        // what was put in.
        if (journal.empty() || journal.back() != "setResponse")
            journal.push_back("setResponse");
        table[{gestureId, state}] = nameOf(response);
    }
    bool gestureEvent(QGestureEvent*, const Utilities::Pixel::Point&) override { return false; }
    bool recognizersRegistered() const override { return m_recognizersRegistered; }
    void setRecognizersRegistered(bool registered) override { m_recognizersRegistered = registered; }
    bool active() const override { return m_active; }
    void setActive(bool active) override { m_active = active; }

    // Counts the recognizers held now: 0 after unregistering, and more than 1 if a gesture was
    // registered twice without being removed in between.
    int recognizerCount(int gestureId) const
    {
        return static_cast<int>(
            std::count_if(m_recognizers.begin(), m_recognizers.end(),
                          [gestureId](const auto& r) { return r.second.first == gestureId; }));
    }

    // A history in call order that unregistering does not shorten, unlike the recognizers held in
    // m_recognizers. Tests use it to prove that nothing is registered a second time.
    Registrations registrations;
    std::vector<int> unregistrations;
    std::vector<std::string> journal;
    Table table;

private:
    // Gesture type to gesture id and owned recognizer. Destroying the controller frees whatever is
    // still registered.
    std::map<int, std::pair<int, std::unique_ptr<QGestureRecognizer>>> m_recognizers;
    // Counts upwards and is never reset, so a type is not handed out again after its recognizer
    // has gone.
    int m_nextType = 0x100;
    bool m_recognizersRegistered = false;
    bool m_active = false;
};

// Recording parts; the controller made for a state is kept in *made.
GestureMappingParts recordingParts(std::shared_ptr<RecordingMappingController>* made)
{
    // The lambda keeps the address in made, not a copy of the pointer, so the caller's variable
    // must still exist whenever a state calls makeController. The state and the test then share
    // the same controller, which lets the test inspect it even after the state is destroyed.
    GestureMappingParts parts;
    parts.makeController = [made](const std::shared_ptr<InputSystemFacade>&, QWidget*, GestureMappingState&) {
        *made = std::make_shared<RecordingMappingController>();
        return *made;
    };
    parts.recognizers = std::make_shared<RecordingRecognizerFactory>();
    parts.responses = std::make_shared<RecordingResponseFactory>();
    return parts;
}

// Turns each id into one user mapping whose response is named after it, so 16 gives "User16".
// Order and duplicates in the list are passed on unchanged, and an empty list gives a provider
// without mappings, which is different from a null provider.
class ListProvider : public IGestureMappingProvider
{
public:
    explicit ListProvider(std::vector<int> gestureIds) : m_gestureIds(std::move(gestureIds)) {}
    std::vector<UserMapping> getUserMappings() override
    {
        std::vector<UserMapping> mappings;
        for (int id : m_gestureIds)
            mappings.push_back(UserMapping{id, std::make_shared<NamedResponse>("User" + std::to_string(id))});
        return mappings;
    }

private:
    std::vector<int> m_gestureIds;
};

std::shared_ptr<IGestureMappingProvider> mappings(std::vector<int> gestureIds)
{
    return std::make_shared<ListProvider>(std::move(gestureIds));
}

// The responses expected from the mapping mode. A tap such as gesture 0 acts once, when it
// finishes, while a drag such as gesture 12 presses on start, moves on update and releases on
// finish. The map is compared as a whole, so a surplus entry fails as well as a missing one.
const Table kDirectTouchTable = {
    {{0, Qt::GestureFinished}, "LeftClick"},
    {{1, Qt::GestureFinished}, "RightClick"},
    {{3, Qt::GestureFinished}, "ToggleVirtualMouse"},
    {{12, Qt::GestureStarted}, "MoveLeftButtonDown"},
    {{12, Qt::GestureUpdated}, "MouseMove"},
    {{12, Qt::GestureFinished}, "LeftButtonUp"},
    {{13, Qt::GestureStarted}, "MoveRightButtonDown"},
    {{13, Qt::GestureUpdated}, "MouseMove"},
    {{13, Qt::GestureFinished}, "RightButtonUp"},
    {{15, Qt::GestureStarted}, "MoveMiddleButtonDown"},
    {{15, Qt::GestureUpdated}, "MouseMove"},
    {{15, Qt::GestureFinished}, "MiddleButtonUp"},
    {{5, Qt::GestureUpdated}, "Pan"},
    {{6, Qt::GestureUpdated}, "GestureRelativeWheelEvent 4"},
    {{36, Qt::GestureStarted}, "ZoomBegin"},
    {{36, Qt::GestureUpdated}, "Zoom"},
    {{36, Qt::GestureFinished}, "ZoomFinished"},
};

// The responses expected from the virtual mouse. Gesture 4, which moves the cursor, has no entry
// in the direct-touch table, and the drags 12, 13 and 15 start with Recorded responses and go on
// relative to the cursor. Gestures 3, 5, 6 and 36 answer as they do in the direct-touch table.
const Table kVirtualMouseTable = {
    {{0, Qt::GestureFinished}, "CursorRelativeLeftClick"},
    {{1, Qt::GestureFinished}, "CursorRelativeRightClick"},
    {{3, Qt::GestureFinished}, "ToggleVirtualMouse"},
    {{4, Qt::GestureStarted}, "RecordedMove"},
    {{4, Qt::GestureUpdated}, "CursorRelativeMove"},
    {{4, Qt::GestureFinished}, "CursorRelativeMove"},
    {{5, Qt::GestureUpdated}, "Pan"},
    {{6, Qt::GestureUpdated}, "GestureRelativeWheelEvent 4"},
    {{15, Qt::GestureStarted}, "RecordedMiddleButtonDown"},
    {{15, Qt::GestureUpdated}, "CursorRelativeMove"},
    {{15, Qt::GestureFinished}, "CursorRelativeMiddleButtonUp"},
    {{12, Qt::GestureStarted}, "RecordedLeftButtonDown"},
    {{12, Qt::GestureUpdated}, "CursorRelativeMove"},
    {{12, Qt::GestureFinished}, "CursorRelativeLeftButtonUp"},
    {{13, Qt::GestureStarted}, "RecordedRightButtonDown"},
    {{13, Qt::GestureUpdated}, "CursorRelativeMove"},
    {{13, Qt::GestureFinished}, "CursorRelativeRightButtonUp"},
    {{36, Qt::GestureStarted}, "ZoomBegin"},
    {{36, Qt::GestureUpdated}, "Zoom"},
    {{36, Qt::GestureFinished}, "ZoomFinished"},
};

// Pairs of gesture id and factory id, in the expected order of registration. Gesture 0 uses
// recognizer 37 here but recognizer 0 in the virtual mouse list; the other pairs carry the same id
// twice.
const Registrations kDirectTouchRecognizers = {{0, 37},  {1, 1}, {3, 3}, {12, 12}, {13, 13},
                                               {15, 15}, {5, 5}, {6, 6}, {36, 36}};
const Registrations kVirtualMouseRecognizers = {{0, 0}, {1, 1},   {3, 3},   {4, 4},   {5, 5},
                                                {6, 6}, {15, 15}, {12, 12}, {13, 13}, {36, 36}};

// A display view whose gesture slot holds the stack of the three states,
// switched by a real router operator and facade; the mapping mode on top.
class GestureStates : public ::testing::Test
{
protected:
    // Facade and operator are given to each other because a switch passes through both: the
    // operator changes the stack and the facade reaches the UI. The stack then goes into the
    // view's gesture slot. Pushing the mapping mode comes last and activates it, so a test body
    // starts with its recognizers already registered and grabbed.
    GestureStates()
    {
        facade->setInputRouterOperator(routerOperator);
        facade->setStickyKeyFilter(std::make_shared<StickyKeyFilter>());
        routerOperator->setInputSystemFacade(facade);
        routerOperator->setGestureInputMappingMode(mappingMode);
        routerOperator->setGestureInputVirtualMouse(virtualMouse);
        routerOperator->setGestureInputIgnored(ignored);
        routerOperator->setGestureControllerStack(stack);
        view.inputControllers()->write(view.inputControllers()->gesture, stack);
        stack->push(mappingMode);
    }

    // Names the state the stack regards as active; "?" means none of the three, for example on an
    // empty stack.
    std::string top() const
    {
        return stack->isActiveController(mappingMode)    ? "mapping"
               : stack->isActiveController(virtualMouse) ? "virtual"
               : stack->isActiveController(ignored)      ? "ignored"
                                                         : "?";
    }

    // Posts the switch to the view and lets the view handle it.
    void postToView(bool on)
    {
        // Qt takes ownership of a posted event and deletes it after delivery, so it must be
        // allocated with new.
        QCoreApplication::postEvent(&view, new VirtualMouseEvent(on));
        deliverToView();
    }
    // Delivers synchronously and without an event loop, restricted to this view and this event
    // type. Other events waiting for the view stay queued and cannot disturb a test.
    void deliverToView() { QCoreApplication::sendPostedEvents(&view, VirtualMouseEvent::eventType()); }

    // Counts past registrations, including those undone since, whereas recognizerCount looks at
    // what is held now. A gesture that was unregistered and registered again gives 2 here but 1
    // there.
    int registrationsOf(const std::shared_ptr<RecordingMappingController>& controller, int gestureId) const
    {
        return static_cast<int>(std::count_if(controller->registrations.begin(),
                                              controller->registrations.end(),
                                              [gestureId](const auto& r) { return r.first == gestureId; }));
    }

    DisplayModel model;
    ConnectedViewSession session;
    UnsetViewSettings settings;
    // The view works with the addresses of the three members above. Being declared after them, it
    // is destroyed before them.
    DisplayView view{&session, nullptr, "displayView", &model, &settings, nullptr};
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<InputSystemFacade> facade = std::make_shared<InputSystemFacade>(
        std::make_shared<RecordingTransport>(journal), std::make_shared<RecordingUi>(journal));
    std::shared_ptr<InputRouterOperator> routerOperator =
        std::make_shared<InputRouterOperator>(view.inputControllers());
    // These two must stand before the states below, whose makeController writes into them.
    // Declared later, their own initialisation to null would come after the states were built and
    // could wipe the pointer.
    std::shared_ptr<RecordingMappingController> mappingController;
    std::shared_ptr<RecordingMappingController> virtualMouseController;
    std::shared_ptr<GestureInputMappingMode> mappingMode =
        std::make_shared<GestureInputMappingMode>(facade, &view, recordingParts(&mappingController));
    std::shared_ptr<GestureInputVirtualMouse> virtualMouse =
        std::make_shared<GestureInputVirtualMouse>(facade, &view, recordingParts(&virtualMouseController));
    std::shared_ptr<GestureInputIgnored> ignored = std::make_shared<GestureInputIgnored>(facade, &view);
    std::shared_ptr<GestureControllerStack> stack = std::make_shared<GestureControllerStack>(facade, &view);
};

// The journal proves the order: responses first, then recognizers, then the grab. For the mapping
// mode this gives setResponse, nine registrations, "grab all" and, as the virtual mouse has
// replaced it, "release all". The virtual mouse has ten registrations and no release, because it
// is still on top.
TEST_F(GestureStates, EachStateFillsItsTableThenRegistersThenGrabsOnActivation)
{
    facade->enableVirtualMouse(); // the virtual mouse's first activation
    struct Case
    {
        const char* state;
        std::shared_ptr<RecordingMappingController> controller;
        const Table& table;
        const Registrations& recognizers;
        bool active;
    };
    const Case cases[] = {
        {"mapping mode", mappingController, kDirectTouchTable, kDirectTouchRecognizers, false},
        {"virtual mouse", virtualMouseController, kVirtualMouseTable, kVirtualMouseRecognizers, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(c.table, c.controller->table);
        EXPECT_EQ(c.recognizers, c.controller->registrations);
        std::vector<std::string> expected = {"setResponse"};
        for (const auto& recognizer : c.recognizers)
            expected.push_back("register " + std::to_string(recognizer.first));
        expected.push_back("grab all");
        if (!c.active)
            expected.push_back("release all");
        EXPECT_EQ(expected, c.controller->journal);
        EXPECT_EQ(c.active, c.controller->active());
        EXPECT_TRUE(c.controller->recognizersRegistered());
    }
}

TEST_F(GestureStates, VirtualMouseEventThroughTheViewSwapsTheStatesAndBack)
{
    // Switching is asynchronous: the call just posts an event to the view, so the state that
    // handles the gesture is not replaced in the middle of its own call.
    mappingMode->changeVirtualMouseState(); // the four-finger tap's toggle
    EXPECT_EQ("mapping", top()) << "the switch waits for the posted event";
    deliverToView();
    EXPECT_EQ("virtual", top());
    EXPECT_TRUE(virtualMouseController->active());
    EXPECT_FALSE(mappingController->active());

    virtualMouse->changeVirtualMouseState();
    deliverToView();
    EXPECT_EQ("mapping", top());
    EXPECT_TRUE(mappingController->active());
    EXPECT_FALSE(virtualMouseController->active());
    // One entry per switch, 1 for on and 0 for off, so the UI is told exactly once each time.
    EXPECT_EQ((Journal{"ui.setVirtualMouseState 1", "ui.setVirtualMouseState 0"}), *journal);
}

// Covers the two reasons to drop a switch: the wanted state is already active, or the ignoring
// state covers the stack. In the second case the request is not carried out below it either, as
// the unchanged journals show.
TEST_F(GestureStates, SwitchToTheStateInForceOrUnderTheIgnoringStateChangesNothing)
{
    struct Case
    {
        const char* name;
        bool virtualMouseBelow;
        bool ignoredOnTop;
        bool on;
        const char* top;
    };
    const Case cases[] = {
        {"off in the mapping mode", false, false, false, "mapping"},
        {"on in the virtual mouse", true, false, true, "virtual"},
        {"on over the mapping mode", false, true, true, "ignored"},
        {"off over the virtual mouse", true, true, false, "ignored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the stack left by the case before, since the fixture is shared by the whole
        // loop; pop returns false when there is nothing left to remove.
        while (stack->pop()) {
        }
        // Both branches are cast to the base class because a conditional expression needs one
        // common type, and shared pointers to two sibling classes have none.
        stack->push(c.virtualMouseBelow ? std::static_pointer_cast<GestureController>(virtualMouse)
                                        : std::static_pointer_cast<GestureController>(mappingMode));
        if (c.ignoredOnTop)
            stack->push(ignored);
        // Cleared and copied after the pushes, which themselves activate and deactivate states.
        // What differs later can then come from the posted event alone.
        journal->clear();
        const auto mappingJournal = mappingController->journal;
        const auto virtualMouseJournal = virtualMouseController->journal;
        postToView(c.on);
        EXPECT_EQ(c.top, top());
        EXPECT_EQ(Journal{}, *journal);
        EXPECT_EQ(mappingJournal, mappingController->journal);
        EXPECT_EQ(virtualMouseJournal, virtualMouseController->journal);
    }
}

TEST_F(GestureStates, ReloadWhileTheVirtualMouseIsOnTopActsWhenTheMappingModeReturns)
{
    postToView(true);
    ASSERT_EQ("virtual", top());
    // The operator gets a maker rather than a provider, so a reload can ask for fresh mappings at
    // the moment it happens.
    routerOperator->setGestureMappingProviderMaker([] { return mappings({16}); });
    mappingController->journal.clear();
    virtualMouseController->journal.clear();

    facade->reloadGestureMappings();
    EXPECT_EQ("virtual", top());
    // A covered mapping mode must not touch its recognizers, since the virtual mouse has the
    // gestures at this point. The new mappings are merely remembered.
    EXPECT_EQ(std::vector<std::string>{}, mappingController->journal);
    EXPECT_EQ(std::vector<std::string>{}, virtualMouseController->journal);

    postToView(false);
    ASSERT_EQ("mapping", top());
    // Just gesture 16 is registered on the return. The nine direct-touch recognizers were
    // registered at the first activation and need no more than the common grab.
    EXPECT_EQ((std::vector<std::string>{"setResponse", "register 16", "grab all"}),
              mappingController->journal);
    EXPECT_EQ("User16", mappingController->table.at({16, Qt::GestureFinished}));
    EXPECT_EQ(1, mappingController->recognizerCount(16));
}

TEST_F(GestureStates, SwitchingTwentyTimesRegistersNothingTwice)
{
    mappingMode->loadGestures(mappings({16, 20}));
    for (int i = 0; i < 20; ++i) {
        postToView(true);
        ASSERT_EQ("virtual", top());
        postToView(false);
        ASSERT_EQ("mapping", top());
    }
    // Forty switches must leave the history at the first registrations: nine direct-touch gestures
    // plus 16 and 20, eleven in all. With no unregistrations either, the states evidently keep
    // their recognizers and merely grab and release them.
    Registrations mappingExpected = kDirectTouchRecognizers;
    mappingExpected.insert(mappingExpected.end(), {{16, 16}, {20, 20}});
    EXPECT_EQ(mappingExpected, mappingController->registrations);
    EXPECT_EQ(kVirtualMouseRecognizers, virtualMouseController->registrations);
    EXPECT_EQ(std::vector<int>{}, mappingController->unregistrations);
    EXPECT_EQ(std::vector<int>{}, virtualMouseController->unregistrations);
}

// A mapping for a gesture that the direct-touch table already recognises
// (the one-finger tap) replaces its response but adds no recognizer; a reload
// without it brings the direct-touch click back and keeps the tap recognised.
TEST_F(GestureStates, UserMappingOfADirectTouchGestureAddsNoRecognizerAndAReloadRestoresItsResponse)
{
    // Both passes use the same fixture, so the first must leave the mapping mode on top with its
    // plain direct-touch table. The second loads while the virtual mouse is active and takes
    // effect on the way back.
    for (const bool loadedOnTop : {true, false}) {
        SCOPED_TRACE(loadedOnTop ? "loaded on top" : "loaded before the mapping mode returns");
        if (!loadedOnTop)
            postToView(true);
        mappingMode->loadGestures(mappings({0, 16}));
        if (!loadedOnTop)
            postToView(false);
        ASSERT_EQ("mapping", top());
        EXPECT_EQ(1, mappingController->recognizerCount(0));
        // Still 1 in the second pass, although the history is never cleared: the tap's recognizer
        // survived the reload of the first pass and was reused.
        EXPECT_EQ(1, registrationsOf(mappingController, 0));
        EXPECT_EQ(1, mappingController->recognizerCount(16));
        EXPECT_EQ("User0", mappingController->table.at({0, Qt::GestureFinished}));
        EXPECT_EQ("User16", mappingController->table.at({16, Qt::GestureFinished}));

        // Removes the UI entries of the two switches in the second pass, so that the final check
        // sees what the reload does and nothing else.
        journal->clear();
        // An empty list, not a null provider: the earlier mappings are withdrawn. Gesture 16 loses
        // its recognizer, while gesture 0 keeps the one that belongs to the direct-touch set and
        // gets "LeftClick" back.
        mappingMode->loadGestures(mappings({}));
        EXPECT_EQ(std::vector<int>{16}, mappingController->unregistrations);
        EXPECT_EQ(1, mappingController->recognizerCount(0));
        EXPECT_EQ(0, mappingController->recognizerCount(16));
        EXPECT_EQ(kDirectTouchTable, mappingController->table);
        EXPECT_EQ(Journal{"ui.dismissGestureNotifications"}, *journal) << "sticky keys are reset";
        // Unlike the registrations, this list is compared with a single 16 in each pass, so it has
        // to start empty again.
        mappingController->unregistrations.clear();
    }
}

// Destroys a state at different points of its life and compares what it registered with what it
// unregistered. The comparison includes the order, and it catches both a forgotten recognizer and
// an unregistration without a registration.
TEST(GestureStateDestruction, UnregistersExactlyWhatWasRegistered)
{
    struct Case
    {
        const char* name;
        bool virtualMouse;
        bool activate;
        // The list {0, 16, 20, 16} mixes a gesture that direct touch already recognises with one
        // that is named twice, the two ways in which registering and unregistering could get out
        // of step.
        std::vector<int> userMappings;
        bool loadAfterDeactivation;
    };
    const Case cases[] = {
        {"never activated", false, false, {16}, false},
        {"mapping mode", false, true, {}, false},
        {"mapping mode with mappings", false, true, {0, 16, 20, 16}, false},
        {"mappings pending", false, true, {16}, true},
        {"virtual mouse never activated", true, false, {}, false},
        {"virtual mouse", true, true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the inner block, so the controller outlives the state and still holds
        // the record of what the destructor did.
        std::shared_ptr<RecordingMappingController> controller;
        {
            std::shared_ptr<GestureMappingState> state;
            if (c.virtualMouse) {
                // Facade and view are null here, so a state has to get through activation,
                // deactivation and destruction without them.
                state =
                    std::make_shared<GestureInputVirtualMouse>(nullptr, nullptr, recordingParts(&controller));
            } else {
                auto mappingMode =
                    std::make_shared<GestureInputMappingMode>(nullptr, nullptr, recordingParts(&controller));
                if (!c.loadAfterDeactivation)
                    mappingMode->loadGestures(mappings(c.userMappings));
                state = mappingMode;
            }
            if (c.activate) {
                state->onControllerActivated();
                state->onControllerDeactivated();
            }
            // Mappings loaded now stay pending because the state is inactive. Destruction must not
            // unregister gesture 16, which never got a recognizer. The downcast holds because the
            // one case with this flag builds a mapping mode.
            if (c.loadAfterDeactivation)
                std::static_pointer_cast<GestureInputMappingMode>(state)->loadGestures(
                    mappings(c.userMappings));
        }
        std::vector<int> registered;
        for (const auto& registration : controller->registrations)
            registered.push_back(registration.first);
        EXPECT_EQ(registered, controller->unregistrations);
        // A second check on the controller's own holdings: a gesture registered twice but removed
        // once would leave a count of 1.
        for (int id : registered)
            EXPECT_EQ(0, controller->recognizerCount(id)) << id;
    }
}

// With empty parts there is no makeController to call and no factory to ask. Activation, gesture
// events and loading must all return without dereferencing any of them, and a gesture event counts
// as not handled.
TEST(GestureStateParts, StatesWithoutPartsActOnNothing)
{
    GestureInputMappingMode mappingMode(nullptr, nullptr, GestureMappingParts{});
    GestureInputVirtualMouse virtualMouse(nullptr, nullptr, GestureMappingParts{});
    for (GestureMappingState* state : {static_cast<GestureMappingState*>(&mappingMode),
                                       static_cast<GestureMappingState*>(&virtualMouse)}) {
        state->onControllerActivated();
        EXPECT_FALSE(state->gestureEvent(nullptr, Utilities::Pixel::Point(0, 0)));
        state->onControllerDeactivated();
    }
    // Loads once while inactive, then activates with those mappings waiting, then passes a null
    // provider while active. There is nothing to compare; the calls just have to return.
    mappingMode.loadGestures(mappings({0, 16}));
    mappingMode.onControllerActivated();
    mappingMode.loadGestures(nullptr);
}

} // namespace
