#include "display/DisplayView.h"
#include "core/KeyMessageEvent.h"
#include "display/Bitmap.h"
#include "display/CursorDecorator.h"
#include "display/DecorationManager.h"
#include "display/DisplayModel.h"
#include "display/IDisplayViewSession.h"
#include "display/IDisplayViewSettings.h"
#include "display/IScreenGeometry.h"
#include "display/IViewKeyboardHook.h"
#include "display/InputRouter.h"
#include "display/VirtualMouseEvent.h"
#include "display/ZoomCalculator.h"
#include "support/HandledEvents.h"

#include <Sender/ISenderDisplayIntf.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace Receiver;
using Utilities::Pixel::Point;
using Utilities::Pixel::Rectangle;

namespace {

constexpr int kViewSession = 4713;

// A session whose Sender answers as scripted. The answer comes back to the
// view queued, as the session's Sender-call thread hands it over.
class FakeSession : public IDisplayViewSession
{
public:
    enum class Answer { Accept, Refuse, NotSupported, NotAuthorized, NoAnswer };

    explicit FakeSession(DisplayModel& m) : model(m) {}
    int sessionId() const override { return kViewSession; }
    bool isConnected() const override { return true; }
    void requestDisplayResolution(int x, int y, int width, int height) override
    {
        requests.push_back({x, y, width, height});
        DisplayResolutionAnswer reply;
        reply.requestedWidth = width;
        reply.requestedHeight = height;
        switch (answer) {
        case Answer::Accept:
            senderWidth = width;
            senderHeight = height;
            model.setResolution(width, height); // the Sender's call-back
            model.setResolutionChangedBySender(true);
            break;
        case Answer::Refuse:
            break;
        case Answer::NotSupported:
            reply.outcome = DisplayResolutionAnswer::NotSupported;
            break;
        case Answer::NotAuthorized:
            reply.outcome = DisplayResolutionAnswer::NotAuthorized;
            break;
        case Answer::NoAnswer:
            return;
        }
        reply.width = senderWidth;
        reply.height = senderHeight;
        if (view)
            QMetaObject::invokeMethod(
                view, [v = view, reply] { v->resolutionAnswered(reply); }, Qt::QueuedConnection);
    }
    bool hasKeybdMouseSession() const override { return keybdMouse; }
    void setMouseSync(bool on, std::function<void(bool)> answered) override
    {
        syncAsks.push_back(on);
        if (deferMouseSyncAnswers)
            pendingSyncAnswers.push_back(std::move(answered));
        else
            answered(on && acceptsMouseSync);
    }
    bool isRelativeMouseMoveSupported() override { return relativeMoves; }
    void pauseVideoStream() override { ++pauses; }
    void resumeVideoStream() override { ++resumes; }
    void reportError(int code) override { errors.push_back(code); }
    void floorOwnerChanged(bool gained) override { floorReports.push_back(gained); }
    bool registerRawMouseInput() override
    {
        ++rawRegistrations;
        ++processRawRegistrations;
        return true;
    }

    DisplayModel& model;
    // Where the answers go (none without a view).
    DisplayView* view = nullptr;
    Answer answer = Answer::Accept;
    int senderWidth = 1024, senderHeight = 768;
    bool keybdMouse = true, acceptsMouseSync = true, relativeMoves = true;
    // The Sender's answers to mouse synchronisation come when the test
    // gives them (answered), in any order, as from a session thread.
    bool deferMouseSyncAnswers = false;
    std::vector<bool> syncAsks;
    std::vector<std::function<void(bool)>> pendingSyncAnswers;
    std::vector<std::vector<int>> requests;
    std::vector<int> errors;
    std::vector<bool> floorReports;
    int rawRegistrations = 0;
    // Over every session of this program: no other session in it accepts a
    // game mode, so these are all the registrations the views asked for.
    static int processRawRegistrations;
    int pauses = 0, resumes = 0;
};
int FakeSession::processRawRegistrations = 0;

class RecordingGestures : public IViewGestureController
{
public:
    void gestureEvent(QEvent*, int, int) override {}
    void virtualMouse(bool on) override { calls.push_back(on); }
    void scrollOffset(int, int) override {}
    std::vector<bool> calls;
};

// Records the native key messages offered to the keyboard controller.
class RecordingKeyboard : public IViewKeyboardController
{
public:
    bool winEvent(MSG* message, intptr_t*) override
    {
        messages.push_back(*message);
        return consume;
    }
    void focusInEvent(QFocusEvent*) override {}
    void focusOutEvent(QFocusEvent*) override {}
    std::vector<MSG> messages;
    bool consume = true;
};

class FakeSettings : public IDisplayViewSettings
{
public:
    bool boolValue(const std::string& key, int) const override
    {
        auto it = bools.find(key);
        return it != bools.end() && it->second;
    }
    int intValue(const std::string& key, int) const override
    {
        auto it = ints.find(key);
        return it == ints.end() ? 0 : it->second;
    }
    void setIntValue(const std::string& key, int, int value) override { ints[key] = value; }
    bool touchPreference() const override { return touch; }

    std::map<std::string, bool> bools;
    std::map<std::string, int> ints;
    bool touch = false;
};

class FakeScreens : public IScreenGeometry
{
public:
    int numScreens() const override { return 2; }
    QRect virtualGeometry() const override { return desktop; }
    QRect availableGeometryAt(const QPoint&) const override { return QRect(0, 0, 1280, 1024); }
    QRect screenGeometry(int) const override { return QRect(0, 0, 1280, 1024); }
    QRect desktop{-1280, 0, 2560, 1024};
};

// Counts the posted paint requests and keeps their areas.
class PaintRequests : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (DisplayView::PaintRequestEvent::isA(event))
            areas.push_back(static_cast<DisplayView::PaintRequestEvent*>(event)->area);
        return false;
    }
    std::vector<Rectangle> areas;
};

class View : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zoom = ZoomCalculator::createById(kViewSession, new ZoomCalculator);
        model.setResolution(64, 48);
        view = std::make_unique<DisplayView>(&session, nullptr, "displayView", &model, &settings, &screens);
        session.view = view.get();
        QObject::connect(&model, &DisplayModel::bufferChanged, view.get(), &DisplayView::postPaintEvent,
                         Qt::DirectConnection);
        QObject::connect(&model, &DisplayModel::signalResolutionModified, view.get(),
                         &DisplayView::slotResolutionModified, Qt::DirectConnection);
        QObject::connect(&model, &DisplayModel::signalFloorOwnerChanged, view.get(),
                         &DisplayView::slotFloorOwnerChanged, Qt::DirectConnection);
        QObject::connect(&model, &DisplayModel::signalCursorPositionChanged, view.get(),
                         &DisplayView::slotSetCursorPosition, Qt::DirectConnection);
        int w = 64, h = 48;
        view->setup(w, h);
        QCoreApplication::sendPostedEvents();
    }
    void TearDown() override
    {
        view.reset();
        zoom.reset();
        Zindra::ZindraRegistry::instance()->removeById<ZoomCalculator>(kViewSession);
    }
    // The view owns the floor, is connected with a keyboard/mouse session
    // and synchronises the mouse with the Sender's cursor.
    void syncTheMouse()
    {
        model.setFloorOwner(true);
        session.acceptsMouseSync = true;
        settings.bools["IsMouseSyncEnabled"] = true;
        view->connected();
        view->keybdMouseAttached();
        ASSERT_TRUE(view->mouseSync());
    }
    // Writes a whole frame on a worker thread as the video path does.
    void writeFrameOnWorker(uint8_t seed)
    {
        std::thread worker([this, seed] {
            std::vector<uint8_t> frame(static_cast<size_t>(model.bufferSize()));
            for (size_t i = 0; i < frame.size(); ++i)
                frame[i] = (i % 4 == 3) ? 0xFF : static_cast<uint8_t>(i * 7 + seed);
            {
                QMutexLocker lock(&model.mutex());
                model.writePixels(frame.data(), static_cast<int>(frame.size()));
            }
            model.modify(0, 0, model.width(), model.height());
            model.addDirtyRect(0, 0, model.width(), model.height());
            model.endUpdate();
        });
        worker.join();
    }
    QImage frameImage()
    {
        QMutexLocker lock(&model.mutex());
        return model.frameBuffer().surface().copy();
    }

    std::shared_ptr<ZoomCalculator> zoom;
    DisplayModel model;
    FakeSession session{model};
    FakeSettings settings;
    FakeScreens screens;
    std::unique_ptr<DisplayView> view;
};

} // namespace

TEST_F(View, FramesWrittenOnAWorkerArePainted)
{
    EXPECT_EQ(QSize(64, 48), view->size());
    writeFrameOnWorker(3);
    QSignalSpy paintEnd(view.get(), &DisplayView::signalPaintEnd);
    QCoreApplication::sendPostedEvents();
    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage frame = frameImage();
    ASSERT_EQ(frame.size(), shot.size());
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            ASSERT_EQ(frame.pixel(x, y) & 0xFFFFFFu, shot.pixel(x, y) & 0xFFFFFFu) << x << "," << y;
    EXPECT_GE(paintEnd.count(), 1);

    // Zoomed: the frame is drawn at the calculator's scale.
    zoom->setScale(2.0, Point(8, 8));
    view->repaintAll();
    const QImage zoomed = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(frame.pixel(8, 8) & 0xFFFFFFu, zoomed.pixel(1, 1) & 0xFFFFFFu);
    EXPECT_EQ(frame.pixel(20, 10) & 0xFFFFFFu, zoomed.pixel(24, 4) & 0xFFFFFFu);
}

namespace {

// The rounds of model calls a session thread makes while views of the model
// come and go, and which of them reached a view.
struct CallRounds
{
    std::mutex mutex;
    std::condition_variable changed;
    bool destroying = false;        // a view's destruction is under way
    int view = 0;                   // the view made last (numbered from 1)
    int lastRoundFor = 0;           // the view made last when the last finished round began
    int reachedLive = 0;            // rounds that reached a view not being destroyed
    int duringDestruction = 0;      // rounds begun while a destruction was under way
    int reachedDuringDestruction = 0;
    int destructionsHeld = 0;       // destructions held until two rounds had passed
};

// A view lets go of its keyboard hook in its destruction. Once armed, this
// one marks there that the destruction is under way and holds it until the
// session thread has made two more rounds of calls.
class DestructionProbe : public IViewKeyboardHook
{
public:
    explicit DestructionProbe(CallRounds& rounds) : m_rounds(rounds) {}
    void hookKeybd(HWND) override {}
    void unhookKeybd() override
    {
        if (!armed)
            return;
        armed = false;
        std::unique_lock<std::mutex> lock(m_rounds.mutex);
        m_rounds.destroying = true;
        const int until = m_rounds.duringDestruction + 2;
        if (m_rounds.changed.wait_for(lock, std::chrono::seconds(30),
                                      [&] { return m_rounds.duringDestruction >= until; }))
            ++m_rounds.destructionsHeld;
    }
    bool isHooked() const override { return false; }
    bool armed = false;

private:
    CallRounds& m_rounds;
};

} // namespace

// Session threads keep emitting while views of the model are destroyed on
// the GUI thread: no call reaches a view once its destruction has begun.
// The model's calls reach a live view (its paint request takes the model's
// dirty area); from the start of a view's destruction they reach nothing.
TEST_F(View, ModelCallsWhileAViewIsDestroyedAreDropped)
{
    constexpr int kViews = 50;
    DisplayModel sessionModel; // no view but the ones made here takes its calls
    sessionModel.setResolution(64, 48);
    CallRounds rounds;
    std::atomic<bool> stop{false};
    std::thread emitter([&] {
        while (!stop.load()) {
            bool destroying;
            int view;
            {
                std::lock_guard<std::mutex> lock(rounds.mutex);
                destroying = rounds.destroying;
                view = rounds.view;
            }
            bool reached;
            {
                QMutexLocker lock(&sessionModel.mutex());
                sessionModel.addDirtyRect(0, 0, 8, 8);
                sessionModel.modify(0, 0, 8, 8);
                sessionModel.copyRect(0, 0, 8, 8, 8, 8);
                sessionModel.endUpdate();
                const Rectangle dirty = sessionModel.dirtyRect();
                reached = dirty.right < dirty.left;
                sessionModel.clearDirtyRect();
            }
            {
                std::lock_guard<std::mutex> lock(rounds.mutex);
                if (destroying) {
                    ++rounds.duringDestruction;
                    if (reached)
                        ++rounds.reachedDuringDestruction;
                } else if (reached) {
                    ++rounds.reachedLive;
                }
                rounds.lastRoundFor = view;
            }
            rounds.changed.notify_all();
        }
    });
    for (int i = 1; i <= kViews; ++i) {
        {
            // No round begun while the last view went reaches this one.
            std::unique_lock<std::mutex> lock(rounds.mutex);
            rounds.destroying = false;
            rounds.view = i;
            if (!rounds.changed.wait_for(lock, std::chrono::seconds(30),
                                         [&] { return rounds.lastRoundFor == i; })) {
                ADD_FAILURE() << "the session thread made no round before view " << i;
                break;
            }
        }
        auto other =
            std::make_unique<DisplayView>(&session, nullptr, "otherView", &sessionModel, &settings, &screens);
        auto owned = std::make_unique<DestructionProbe>(rounds);
        DestructionProbe* probe = owned.get();
        other->setKeyboardHook(std::move(owned));
        bool reachedLive;
        {
            std::unique_lock<std::mutex> lock(rounds.mutex);
            const int before = rounds.reachedLive;
            other->connectModelSignals();
            reachedLive = rounds.changed.wait_for(lock, std::chrono::seconds(30),
                                                  [&] { return rounds.reachedLive > before; });
        }
        if (!reachedLive) {
            ADD_FAILURE() << "no call reached live view " << i;
            break;
        }
        probe->armed = true;
        other.reset();
    }
    stop = true;
    emitter.join();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(kViews, rounds.destructionsHeld);
    EXPECT_GE(rounds.duringDestruction, 2 * kViews);
    EXPECT_EQ(0, rounds.reachedDuringDestruction);
}

TEST_F(View, TwoWritesBeforeAPaintMakeOneRequestForBoth)
{
    QCoreApplication::sendPostedEvents();
    PaintRequests requests;
    view->installEventFilter(&requests);
    model.clearDirtyRect();
    model.addDirtyRect(0, 0, 10, 10);
    model.emitBufferChanged();
    model.addDirtyRect(20, 20, 5, 5);
    model.emitBufferChanged();
    view->postPaintEvent(); // nothing left to take
    QSignalSpy paintEnd(view.get(), &DisplayView::signalPaintEnd);
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(1u, requests.areas.size());
    Rectangle both;
    both.setCoords(0, 0, 24, 24);
    EXPECT_EQ(both, requests.areas[0]);
    // The view is not shown, so nothing is painted: the request reports its
    // paint end at once.
    EXPECT_EQ(1, paintEnd.count());

    // Nothing changed: a request reports its paint end all the same.
    view->postPaintEvent();
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(2u, requests.areas.size());
    EXPECT_LT(requests.areas[1].right, requests.areas[1].left); // empty
    EXPECT_EQ(2, paintEnd.count());
    view->removeEventFilter(&requests);
}

TEST_F(View, CursorPresentationTable)
{
    struct Case {
        bool floorOwner, gameMode, virtualMouse;
        Qt::CursorShape widgetCursor;
        bool drawnIntoPicture;
    };
    const Case cases[] = {
        {true, false, false, Qt::ArrowCursor, false},  // remote cursor as local pointer
        {true, true, false, Qt::BlankCursor, true},    // game mode
        {true, false, true, Qt::BlankCursor, true},    // virtual mouse
        {false, false, false, Qt::ForbiddenCursor, true},
        {false, true, false, Qt::ForbiddenCursor, true},
        {false, false, true, Qt::BlankCursor, true},
    };
    for (const Case& c : cases) {
        view->toggleGameMode(false);
        view->setVirtualMouse(false);
        model.setFloorOwner(c.floorOwner);
        if (c.gameMode)
            view->toggleGameMode(true);
        if (c.virtualMouse)
            view->setVirtualMouse(true);
        view->refreshCursor();
        if (c.virtualMouse)
            view->setVirtualMouse(true);
        EXPECT_EQ(c.widgetCursor, view->cursor().shape())
            << c.floorOwner << c.gameMode << c.virtualMouse;
        bool drawn = false;
        for (int i = 0; i < view->decorationManager().decoratorCount(); ++i)
            drawn = true;
        EXPECT_EQ(c.drawnIntoPicture, drawn) << c.floorOwner << c.gameMode << c.virtualMouse;
    }
    view->toggleGameMode(false);
    // Raw mouse input is registered once per process, by the first game
    // mode, whichever test or view entered it.
    EXPECT_LE(session.rawRegistrations, 1);
    EXPECT_EQ(1, FakeSession::processRawRegistrations);
}

// Setup mode shows the cursor the floor asks for; its end puts back the
// pointer the view had before it, or the one a floor change in the meantime
// asked for.
TEST_F(View, LeavingSetupModePutsBackThePointerFromBeforeIt)
{
    enum class Floor { NeverReported, Owner, OtherUser, GainedInSetupMode };
    struct Case {
        const char* name;
        Floor floor;
        Qt::CursorShape after;
    };
    const Case cases[] = {
        {"the Sender never reported the floor", Floor::NeverReported, Qt::ArrowCursor},
        {"floor owner", Floor::Owner, Qt::ArrowCursor},
        {"another user has the floor", Floor::OtherUser, Qt::ForbiddenCursor},
        {"the floor came in setup mode", Floor::GainedInSetupMode, Qt::ArrowCursor},
    };
    for (const Case& c : cases) {
        DisplayModel caseModel;
        caseModel.setResolution(64, 48);
        FakeSession caseSession(caseModel);
        DisplayView caseView(&caseSession, nullptr, "displayView", &caseModel, &settings, &screens);
        QObject::connect(&caseModel, &DisplayModel::signalFloorOwnerChanged, &caseView,
                         &DisplayView::slotFloorOwnerChanged, Qt::DirectConnection);
        if (c.floor == Floor::Owner)
            caseModel.setFloorOwner(true);
        else if (c.floor == Floor::OtherUser || c.floor == Floor::GainedInSetupMode)
            caseModel.setFloorOwner(false);
        caseView.enterHighlight();
        if (c.floor == Floor::GainedInSetupMode)
            caseModel.setFloorOwner(true);
        caseView.leaveHighlight(true);
        EXPECT_EQ(c.after, caseView.cursor().shape()) << c.name;
        QCoreApplication::sendPostedEvents(&caseView);
    }
}

// Once raw mouse input is registered, a game mode of another view, for
// another session, and a game mode entered again, register nothing more.
TEST_F(View, RawMouseInputIsRegisteredOncePerProcess)
{
    view->toggleGameMode(true);
    ASSERT_TRUE(view->gameMode());
    EXPECT_EQ(1, FakeSession::processRawRegistrations);
    const int registeredHere = session.rawRegistrations;
    EXPECT_LE(registeredHere, 1);
    view->toggleGameMode(false);
    view->toggleGameMode(true);
    EXPECT_TRUE(view->gameMode());

    FakeSession otherSession(model);
    DisplayView other(&otherSession, nullptr, "otherView", &model, &settings, &screens);
    other.toggleGameMode(true);
    EXPECT_TRUE(other.gameMode());
    EXPECT_EQ(0, otherSession.rawRegistrations);
    EXPECT_EQ(registeredHere, session.rawRegistrations);
    EXPECT_EQ(1, FakeSession::processRawRegistrations);
    other.toggleGameMode(false);
    view->toggleGameMode(false);
}

TEST_F(View, RefusedGameModeLeavesTheCursorAndEveryChangeIsSignalled)
{
    model.setFloorOwner(true);
    QSignalSpy changes(view.get(), &DisplayView::signalGameModeChanged);
    session.relativeMoves = false; // a Sender without relative moves
    view->toggleGameMode(true);
    view->refreshCursor();
    EXPECT_FALSE(view->gameMode());
    EXPECT_EQ(Qt::ArrowCursor, view->cursor().shape());
    EXPECT_EQ(0, view->decorationManager().decoratorCount()); // no cursor drawn into the picture
    EXPECT_EQ(0, changes.count());

    session.relativeMoves = true;
    view->toggleGameMode(true);
    view->toggleGameMode(true);
    EXPECT_TRUE(view->gameMode());
    view->disconnected();
    EXPECT_FALSE(view->gameMode());
    ASSERT_EQ(2, changes.count());
    EXPECT_TRUE(changes.at(0).at(0).toBool());
    EXPECT_FALSE(changes.at(1).at(0).toBool());
}

// The Sender's answer to mouse synchronisation comes later, on the GUI
// thread: only the answer to the view's last ask counts, none after a
// disconnect, and one that comes after the view is gone touches nothing.
TEST_F(View, OnlyTheAnswerToTheLastMouseSyncAskCounts)
{
    session.deferMouseSyncAnswers = true;
    settings.bools["IsMouseSyncEnabled"] = true;
    view->connected();
    view->keybdMouseAttached(); // asks for mouse synchronisation
    EXPECT_FALSE(view->mouseSync()); // not before the Sender accepted it
    view->toggleGameMode(true);       // asks for no synchronisation
    ASSERT_TRUE(view->gameMode());
    ASSERT_EQ((std::vector<bool>{true, false}), session.syncAsks);
    session.pendingSyncAnswers[0](true); // the Sender accepts the first ask late
    EXPECT_FALSE(view->mouseSync());
    session.pendingSyncAnswers[1](false);
    EXPECT_FALSE(view->mouseSync());

    view->toggleGameMode(false); // back to the setting
    ASSERT_EQ(3u, session.pendingSyncAnswers.size());
    session.pendingSyncAnswers[2](true);
    EXPECT_TRUE(view->mouseSync());
    view->toggleGameMode(true);
    EXPECT_FALSE(view->mouseSync()); // off at once

    view->toggleGameMode(false);
    ASSERT_EQ(5u, session.pendingSyncAnswers.size());
    view->disconnected();
    session.pendingSyncAnswers[4](true); // came after the disconnect
    EXPECT_FALSE(view->mouseSync());

    view->connected();
    view->keybdMouseAttached(); // asks for mouse synchronisation
    ASSERT_EQ(6u, session.pendingSyncAnswers.size());
    const std::function<void(bool)> late = session.pendingSyncAnswers[5];
    view.reset();
    late(true); // the view is gone: nothing to reach
}

TEST_F(View, EchoesAndWarps)
{
    struct Case {
        double scale;
        int dx; // difference between the echoed and the recorded local move
        bool echo;
    };
    const Case cases[] = {
        {1.0, 0, true}, {1.0, 1, false}, {1.5, 2, true}, {1.5, 3, false}, {0.5, 1, true}, {0.5, 2, false},
    };
    ASSERT_NO_FATAL_FAILURE(syncTheMouse());
    for (const Case& c : cases) {
        zoom->setScaleFactor(c.scale);
        zoom->scrollTo(0, 0);
        Point target;
        view->checkPointerWarp(0, 0, target); // drops a pending warp
        const Point remote(10, 5);
        Point mapped = remote;
        zoom->mapToLocal(mapped);
        // Five local moves, the third near the remote cursor's local place.
        const std::vector<Point> moves = {Point(0, 0), Point(1, 1), Point(mapped.x + c.dx, mapped.y), Point(50, 40),
                                          Point(60, 40)};
        for (const Point& m : moves)
            EXPECT_FALSE(view->checkPointerWarp(m.x, m.y, target));
        model.setCursorPosition(static_cast<int16_t>(remote.x), static_cast<int16_t>(remote.y));
        QCoreApplication::sendPostedEvents();
        // An echo removes the first three moves and does not warp; a miss
        // warps, and the next local move syncs to the warp target.
        const bool warped = view->checkPointerWarp(99, 99, target);
        EXPECT_EQ(!c.echo, warped) << c.scale << " " << c.dx;
        if (warped) {
            EXPECT_EQ(mapped, target);
        }
    }
}

TEST_F(View, SeventeenMovesFillTheListAndStopWarps)
{
    model.setFloorOwner(true);
    settings.bools["IsMouseSyncEnabled"] = true;
    view->connected();
    Point target;
    for (int i = 0; i < 17; ++i)
        view->checkPointerWarp(i, 0, target);
    model.setCursorPosition(40, 40);
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(view->checkPointerWarp(1, 1, target));
}

// A Sender that moves its cursor as fast as it can: the moves come on a
// thread of the Sender's calls, and the GUI thread reads the position once
// however many came meanwhile, the last one.
TEST_F(View, AFloodOfRemoteCursorMovesLeavesOneGuiJob)
{
    ASSERT_NO_FATAL_FAILURE(syncTheMouse());
    QCoreApplication::sendPostedEvents();
    constexpr int kMoves = 20000;
    std::thread([this] {
        for (int n = 0; n < kMoves; ++n)
            model.setCursorPosition(static_cast<int16_t>(n % 60), static_cast<int16_t>(n % 40));
        model.setCursorPosition(10, 5);
    }).join();

    {
        // Every event the GUI thread handles while it works the moves off.
        QxTest::HandledEvents handled;
        QCoreApplication::sendPostedEvents();
        EXPECT_LE(handled.count(), 8) << "events handled for " << kMoves << " moves";
    }

    // The last position counts: the local pointer, which made none of the
    // moves, warps there.
    Point mapped(10, 5);
    zoom->mapToLocal(mapped);
    Point target;
    EXPECT_TRUE(view->checkPointerWarp(99, 99, target));
    EXPECT_EQ(mapped, target);
}

TEST_F(View, SetupTable)
{
    using Answer = FakeSession::Answer;
    struct Case {
        const char* name;
        bool preferred, match, override, touch;
        Answer answer;
        bool requested;
        QSize frame;
        bool matched;
        int errors;
        bool placed;
    };
    const Case cases[] = {
        {"preferred, accepted", true, false, false, false, Answer::Accept, true, QSize(800, 600), true, 0, false},
        {"preferred, refused", true, false, false, false, Answer::Refuse, true, QSize(640, 480), false, 0, false},
        {"preferred, no answer", true, false, false, false, Answer::NoAnswer, true, QSize(640, 480), false, 0, false},
        {"match, accepted", false, true, false, false, Answer::Accept, true, QSize(2560, 1024), true, 0, true},
        {"match, refused", false, true, false, false, Answer::Refuse, true, QSize(640, 480), false, 1, true},
        {"match, not supported", false, true, false, false, Answer::NotSupported, true, QSize(640, 480), false, 1, true},
        {"match, not authorised", false, true, false, false, Answer::NotAuthorized, true, QSize(640, 480), false, 0, true},
        {"touch forces match", false, false, false, true, Answer::Accept, true, QSize(2560, 1024), true, 0, true},
        {"touch with override", false, false, true, true, Answer::Accept, false, QSize(640, 480), false, 0, false},
        {"neither", false, false, false, false, Answer::Accept, false, QSize(640, 480), false, 0, false},
    };
    for (const Case& c : cases) {
        FakeSettings caseSettings;
        caseSettings.bools["Session.#.VirtualDisplay.IsPreferredResolutionEnabled"] = c.preferred;
        caseSettings.bools["IsMatchReceiverResolutionEnabled"] = c.match;
        caseSettings.bools["IsMatchReceiverResolutionOverrideEnabled"] = c.override;
        caseSettings.touch = c.touch;
        caseSettings.ints["Session.#.VirtualDisplay.PreferredResolutionWidth"] = 800;
        caseSettings.ints["Session.#.VirtualDisplay.PreferredResolutionHeight"] = 600;
        DisplayModel caseModel;
        FakeSession caseSession(caseModel);
        caseSession.answer = c.answer;
        DisplayView caseView(&caseSession, nullptr, "displayView", &caseModel, &caseSettings, &screens);
        caseSession.view = &caseView;
        caseView.updateMinXY({Point(-1280, 0), Point(0, 0)});
        int w = 640, h = 480;
        caseView.setup(w, h);
        // The view asked and went on: the frame has the Sender's size until
        // the answer comes.
        EXPECT_EQ(QSize(640, 480), QSize(w, h)) << c.name;
        EXPECT_FALSE(caseView.resolutionMatched()) << c.name;
        EXPECT_TRUE(caseSession.errors.empty()) << c.name;
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(c.requested, !caseSession.requests.empty()) << c.name;
        EXPECT_EQ(c.frame, QSize(caseModel.width(), caseModel.height())) << c.name;
        EXPECT_EQ(c.matched, caseView.resolutionMatched()) << c.name;
        EXPECT_EQ(c.errors, static_cast<int>(caseSession.errors.size())) << c.name;
        EXPECT_EQ(c.placed, caseSettings.ints.count("Session.#.RemoteDisplayWindow.X") == 1) << c.name;
        if (c.placed) {
            EXPECT_EQ(-1280, caseSettings.ints["Session.#.RemoteDisplayWindow.X"]) << c.name;
        }
        if (c.match && c.answer == Answer::Accept) {
            EXPECT_EQ((std::vector<int>{-1280, 0, 2560, 1024}), caseSession.requests.at(0)) << c.name;
        }
        QCoreApplication::sendPostedEvents(&caseView);
    }
}

TEST_F(View, FailedRequestClearsAnEarlierMatch)
{
    settings.bools["Session.#.VirtualDisplay.IsPreferredResolutionEnabled"] = true;
    settings.ints["Session.#.VirtualDisplay.PreferredResolutionWidth"] = 320;
    settings.ints["Session.#.VirtualDisplay.PreferredResolutionHeight"] = 200;
    int w = 64, h = 48;
    view->setup(w, h);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(view->resolutionMatched());
    session.answer = FakeSession::Answer::Refuse;
    settings.ints["Session.#.VirtualDisplay.PreferredResolutionWidth"] = 640;
    w = 64;
    h = 48;
    view->setup(w, h);
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(view->resolutionMatched());
    EXPECT_EQ(QSize(64, 48), QSize(model.width(), model.height()));
    EXPECT_TRUE(session.errors.empty()); // reported only when matching was wanted
}

TEST_F(View, OnlyTheAnswerToTheLatestRequestCounts)
{
    // A reconnect asks again before the first answer is in: the refusal of
    // the first request neither reverts the frame nor clears the match of
    // the second.
    settings.bools["IsMatchReceiverResolutionEnabled"] = true;
    screens.desktop = QRect(0, 0, 320, 200);
    session.answer = FakeSession::Answer::NotSupported;
    int w = 64, h = 48;
    view->setup(w, h);
    session.answer = FakeSession::Answer::Accept;
    screens.desktop = QRect(0, 0, 400, 300);
    w = 64;
    h = 48;
    view->setup(w, h);
    ASSERT_EQ(2u, session.requests.size());
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(view->resolutionMatched());
    EXPECT_EQ(QSize(400, 300), QSize(model.width(), model.height()));
    EXPECT_TRUE(session.errors.empty());
}

// A Sender that changes the resolution again and again leaves one resize for
// the GUI thread, which takes the latest size and tells the window once.
TEST_F(View, ResolutionChangeReachesTheZoomCalculatorOnTheGuiThread)
{
    QSignalSpy applied(view.get(), &DisplayView::signalResolutionApplied);
    constexpr int kChanges = 1000;
    std::thread stream([this] {
        for (int n = 0; n < kChanges; ++n)
            model.setResolution(100 + n % 50, 80 + n % 30);
        model.setResolution(320, 200);
    });
    stream.join();
    EXPECT_EQ(64, zoom->frameRect().width()); // not yet: handed to the GUI thread
    {
        QxTest::HandledEvents handled;
        QCoreApplication::sendPostedEvents();
        EXPECT_LE(handled.count(), 40) << "events handled for " << kChanges << " resolution changes";
    }
    EXPECT_EQ(320, zoom->frameRect().width());
    EXPECT_EQ(200, zoom->viewportRect().height());
    EXPECT_EQ(QSize(320, 200), view->size());
    ASSERT_EQ(1, applied.count());
    EXPECT_EQ(QVariantList({320, 200}), applied.front());
}

TEST_F(View, TouchFitsTheFrameIntoTheDesktopAndAnEmptyDesktopKeepsTheFrame)
{
    settings.touch = true;
    struct Case {
        QRect desktop;
        QSize viewport;
        double scale;
    };
    const Case cases[] = {
        {QRect(0, 0, 160, 100), QSize(160, 100), 0.5},
        {QRect(-1280, 0, 2560, 1024), QSize(320, 200), 1.0}, // capped to the frame
        {QRect(0, 0, 3, 2), QSize(3, 2), 0.01},              // below a hundredth of the frame
        {QRect(), QSize(320, 200), 1.0},                     // no desktop (no screen)
    };
    for (const Case& c : cases) {
        screens.desktop = c.desktop;
        model.setResolution(64, 48);
        model.setResolution(320, 200);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(c.viewport, QSize(zoom->viewportRect().width(), zoom->viewportRect().height())) << c.scale;
        EXPECT_DOUBLE_EQ(c.scale, zoom->scale());
        EXPECT_EQ(static_cast<int>(c.viewport.width() / c.scale), zoom->visibleWidth()) << c.scale;
        Point touch(1, 1);
        zoom->mapToRemote(touch);
        EXPECT_EQ(static_cast<int>(1 / c.scale), touch.x - zoom->origin().x) << c.scale;
    }
}

TEST_F(View, ConnectionWarningAndHighlight)
{
    settings.bools["Stats.IsUpdateVisualizerEnabled"] = true;
    model.setFloorOwner(true);
    view->rebuildDecorations();
    EXPECT_EQ(1, view->decorationManager().decoratorCount()); // update visualizer
    view->slotConnectionWarning(); // setting off: nothing
    EXPECT_EQ(1, view->decorationManager().decoratorCount());
    settings.bools["Network.Timeout.IsGuiEnabled"] = true;
    view->slotConnectionWarning();
    view->slotConnectionWarning();
    EXPECT_EQ(5, view->decorationManager().decoratorCount());
    view->setHighlightShown(true); // left alone while the warning shows
    EXPECT_EQ(5, view->decorationManager().decoratorCount());
    view->slotConnectionOk();
    EXPECT_EQ(1, view->decorationManager().decoratorCount());
    view->setHighlightShown(true);
    EXPECT_EQ(1, view->decorationManager().decoratorCount()); // the highlight tint alone
    view->setHighlightShown(false);
    EXPECT_EQ(1, view->decorationManager().decoratorCount());
    view->enterHighlight();
    view->leaveHighlight(true);
    EXPECT_FALSE(view->highlighted());
}

TEST_F(View, ColorizerFollowsTheModelOnlyWhileOn)
{
    view->slotModify(1, 1, 4, 4); // off: nothing to mark, nothing painted
    view->slotEnd();
    view->setColorizerEnabled(true);
    QObject::connect(&model, &DisplayModel::bufferModify, view.get(), &DisplayView::slotModify, Qt::DirectConnection);
    QObject::connect(&model, &DisplayModel::bufferEnd, view.get(), &DisplayView::slotEnd, Qt::DirectConnection);
    std::thread worker([this] {
        model.modify(2, 2, 6, 6);
        model.addDirtyRect(2, 2, 6, 6);
        model.endUpdate();
    });
    worker.join();
    QCoreApplication::sendPostedEvents();
    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(qRgb(0xE5, 0, 0), shot.pixel(2, 2)); // the mark's frame over black
}

TEST_F(View, VirtualMouseEventsAndWindowStateReachTheirTargets)
{
    auto gestures = std::make_shared<RecordingGestures>();
    view->inputControllers()->gesture = gestures;
    QCoreApplication::postEvent(view.get(), new VirtualMouseEvent(true));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(std::vector<bool>{true}, gestures->calls);
    view->slotWindowMinimized();
    view->slotWindowRestored();
    EXPECT_EQ(1, session.pauses);
    EXPECT_EQ(1, session.resumes);
}

TEST_F(View, KeyEventsReachTheKeyboardControllerAsNativeKeyMessages)
{
    auto keyboard = std::make_shared<RecordingKeyboard>();
    view->inputControllers()->keyboard = keyboard;
    // Under xcb the native scan code is the X keycode, the virtual key the keysym.
    QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::AltModifier, 110, 0xff50, 0);
    EXPECT_TRUE(QCoreApplication::sendEvent(view.get(), &home));
    QKeyEvent shortcut(QEvent::ShortcutOverride, Qt::Key_Tab, Qt::NoModifier, 23, 0xff09, 0);
    QCoreApplication::sendEvent(view.get(), &shortcut);
    EXPECT_TRUE(shortcut.isAccepted()); // Tab and shortcuts come as keys
    QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 38, 0x61, 0, QString(), true);
    QCoreApplication::sendEvent(view.get(), &repeatRelease); // dropped
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 38, 0x61, 0);
    QCoreApplication::sendEvent(view.get(), &release);
    ASSERT_EQ(2u, keyboard->messages.size());
    EXPECT_EQ(uint32_t(WM_KEYDOWN), keyboard->messages[0].message);
    EXPECT_EQ(view.get(), keyboard->messages[0].hwnd);
    EXPECT_EQ(WPARAM(0x24), keyboard->messages[0].wParam); // VK_HOME
    EXPECT_EQ(LPARAM(0x21470001), keyboard->messages[0].lParam); // extended 0x47, Alt
    EXPECT_EQ(uint32_t(WM_KEYUP), keyboard->messages[1].message);
    EXPECT_EQ(WPARAM('A'), keyboard->messages[1].wParam);
    EXPECT_EQ(LPARAM(0xC01E0001), keyboard->messages[1].lParam);
}

namespace {

// Records what the view asks of its keyboard hook.
class RecordingKeyboardHook : public IViewKeyboardHook
{
public:
    explicit RecordingKeyboardHook(std::shared_ptr<std::vector<std::string>> log) : m_log(std::move(log)) {}
    void hookKeybd(HWND window) override
    {
        m_log->push_back("hook");
        target = window;
        m_hooked = true;
    }
    void unhookKeybd() override
    {
        m_log->push_back("unhook");
        m_hooked = false;
    }
    bool isHooked() const override { return m_hooked; }
    HWND target = nullptr;

private:
    std::shared_ptr<std::vector<std::string>> m_log;
    bool m_hooked = false;
};

} // namespace

TEST_F(View, KeyboardHookIsTakenOnFocusInAndOnAPressAndLetGoOnFocusOutAndDestruction)
{
    auto log = std::make_shared<std::vector<std::string>>();
    auto owned = std::make_unique<RecordingKeyboardHook>(log);
    RecordingKeyboardHook* hook = owned.get();
    view->setKeyboardHook(std::move(owned));
    EXPECT_TRUE(log->empty());

    QFocusEvent focusIn(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(view.get(), &focusIn);
    EXPECT_EQ(hook->target, static_cast<HWND>(static_cast<QWidget*>(view.get())));
    QCoreApplication::sendEvent(view.get(), &focusIn); // already hooked: not again
    QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(view.get(), &focusOut);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 4), QPointF(3, 4), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &press);
    QCoreApplication::sendEvent(view.get(), &press); // already hooked: not again
    EXPECT_EQ(*log, (std::vector<std::string>{"hook", "unhook", "hook"}));
    view.reset();
    EXPECT_EQ(log->back(), "unhook");
}

// The release of a hooked Tab that the input controllers leave (setup mode)
// still reaches the window, which cycles the session windows on it; its press
// (which would move the focus) and other keys do not.
TEST_F(View, AHookedTabTheControllersLeaveGoesOnToTheWindow)
{
    class KeyWindow : public QWidget
    {
    public:
        void keyPressEvent(QKeyEvent* event) override { keys.push_back({event->type(), event->key()}); }
        void keyReleaseEvent(QKeyEvent* event) override { keys.push_back({event->type(), event->key()}); }
        std::vector<std::pair<QEvent::Type, int>> keys;
    };
    KeyWindow window;
    view->setParent(&window);
    auto keyboard = std::make_shared<RecordingKeyboard>();
    keyboard->consume = false;
    view->inputControllers()->keyboard = keyboard;
    const auto post = [&](uint32_t message, WPARAM vk) {
        MSG msg;
        msg.hwnd = view.get();
        msg.message = message;
        msg.wParam = vk;
        msg.lParam = 0;
        QCoreApplication::postEvent(view.get(), new Utilities::KeyMessageEvent(msg));
        QCoreApplication::sendPostedEvents();
    };
    post(WM_KEYDOWN, 'A');
    post(WM_KEYUP, 'A');
    post(WM_KEYDOWN, VK_TAB);
    post(WM_KEYUP, VK_TAB);
    keyboard->consume = true;
    post(WM_KEYUP, VK_TAB);
    const std::vector<std::pair<QEvent::Type, int>> expected = {{QEvent::KeyRelease, Qt::Key_Tab}};
    EXPECT_EQ(window.keys, expected);
    EXPECT_EQ(keyboard->messages.size(), 5u);
    view->setParent(nullptr);
}

TEST_F(View, KeyMessagesFromTheHookReachTheKeyboardController)
{
    auto keyboard = std::make_shared<RecordingKeyboard>();
    view->inputControllers()->keyboard = keyboard;
    MSG message;
    message.hwnd = view.get();
    message.message = WM_KEYDOWN;
    message.wParam = VK_LWIN;
    message.lParam = 0x015B0001;
    QCoreApplication::postEvent(view.get(), new Utilities::KeyMessageEvent(message));
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(keyboard->messages.size(), 1u);
    EXPECT_EQ(keyboard->messages[0].message, uint32_t(WM_KEYDOWN));
    EXPECT_EQ(keyboard->messages[0].wParam, WPARAM(VK_LWIN));
    EXPECT_EQ(keyboard->messages[0].lParam, LPARAM(0x015B0001));
    EXPECT_EQ(keyboard->messages[0].hwnd, static_cast<HWND>(view.get()));
}
