/*
 * Checks what a ReceiverSession does with display operations: which calls reach the scripted
 * Sender, what is logged or thrown when the Sender refuses, and what the local model and view
 * learn. Tests that need a Sender start from connectedSession(), and many also keep an unconnected
 * session to show that the same call then has no effect. Scripts set on the Sender's objects
 * decide how an operation answers and stay until replaced, so the order of steps within a test
 * matters. Results that arrive asynchronously are awaited by processing events until a condition
 * holds. The final test covers the statistics totals.
 */
#include "ConnectTestSupport.h"

#include "app/IceConnectionStatistics.h"
#include "app/LogCapture.h"
#include "core/WindowsDisplaysInfo.h"
#include "core/ZindraRegistry.h"
#include "display/Bitmap.h"
#include "display/DisplayModel.h"
#include "display/DisplayView.h"
#include "platform/DisplayProvider.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QSignalSpy>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace QxSessionTest {
namespace {

using QxTest::OperationScript;
using QxTest::ScriptedSender;

// Local displays as the display provider lists them, in enumeration order.
class FakeDisplays : public Platform::DisplayProvider
{
public:
    explicit FakeDisplays(std::vector<Platform::DisplaySettings> displays) : m_displays(std::move(displays)) {}
    // The caller counts the index up until it gets false. The name carries the index, "out0" then
    // "out1", which is how currentSettings finds the entry again.
    bool enumDisplayDevice(uint32_t index, Platform::DisplayDevice& device) override
    {
        if (index >= m_displays.size())
            return false;
        device.deviceName = "out" + std::to_string(index);
        device.attachedToDesktop = true;
        return true;
    }
    bool currentSettings(const std::string& deviceName, Platform::DisplaySettings& settings) override
    {
        // Cuts off the three letters "out" and reads the rest as the index: "out1" gives entry 1.
        // A number beyond the list makes at() throw.
        settings = m_displays.at(std::stoul(deviceName.substr(3)));
        return true;
    }
    Platform::VirtualScreen virtualScreen() override { return {}; }
    Platform::GammaResult setGammaRamp(const std::string&, const Platform::GammaRamp&) override
    {
        return Platform::GammaResult::Failed;
    }

private:
    std::vector<Platform::DisplaySettings> m_displays;
};

class DisplayOperationsTest : public ConnectFixture
{
protected:
    // The registry is a shared instance that outlives the fixture, so a media control left there
    // by one test could be found by the next.
    ~DisplayOperationsTest() override { Zindra::ZindraRegistry::instance()->remove("MediaControl"); }

    // Each call makes a further session, so a test can hold several side by side. The check is an
    // EXPECT because ASSERT cannot be used in a function that returns a value; a failure is
    // reported and the test goes on.
    Receiver::ReceiverSession& connectedSession()
    {
        Receiver::ReceiverSession& session = makeSession();
        connectAndSettle(session);
        EXPECT_TRUE(session.isConnected());
        return session;
    }
    // Two 1920 x 1080 displays, the left one enumerated first.
    void giveTwoDisplays(Receiver::ReceiverSession& session)
    {
        // The fields are x, y, width, height and orientation. The displays cover x from -1920 to 0
        // and from 0 to 1920, and the second one has orientation 1, which the Sender receives as
        // Orientation90.
        session.setDisplaysInfo(std::make_shared<KvrDisplayInt::WindowsDisplaysInfo>(std::make_shared<FakeDisplays>(
            std::vector<Platform::DisplaySettings>{{-1920, 0, 1920, 1080, 0}, {0, 0, 1920, 1080, 1}})));
    }
    QxTest::ScriptedDisplay& display() { return sender->display(); }
};

TEST_F(DisplayOperationsTest, MatchedDisplaysGoToTheSenderRelativeToTheFirst)
{
    Receiver::ReceiverSession& session = connectedSession();
    giveTwoDisplays(session);
    Receiver::DisplayModel model;
    model.setResolution(64, 48);
    Receiver::DisplayView view(nullptr, nullptr, "view", &model, nullptr, nullptr);
    session.setDisplayView(&view);
    session.enableMatchReceiverPhysicalDisplays();

    QxAppTest::LogCapture log;
    // The rectangle runs from x -1920 to 1920 and so contains both displays wholly, the condition
    // for sending a layout.
    session.setDisplayResolution(-1920, 0, 3840, 1080);
    EXPECT_TRUE(log.contains("ReceiverSession::setDisplayResolution: Multiple Displays Found : 2"));
    EXPECT_EQ(-1920, view.minX()); // the view saw the displays where they are
    EXPECT_EQ(0, view.minY());
    const auto layouts = display().layouts();
    ASSERT_EQ(1u, layouts.size());
    ASSERT_EQ(2u, layouts[0].size());
    // Positions are taken relative to the first display: -1920 - (-1920) = 0 and 0 - (-1920) =
    // 1920. The view keeps the original -1920.
    EXPECT_EQ(0, layouts[0][0].x);
    EXPECT_EQ(1920, layouts[0][1].x);
    EXPECT_EQ(0, layouts[0][1].y);
    EXPECT_EQ(1920, layouts[0][1].width);
    EXPECT_EQ(1080, layouts[0][1].height);
    EXPECT_EQ(KvrDisplay::Orientation90, layouts[0][1].orientation);
    EXPECT_TRUE(layouts[0][1].attached);
    // A layout the Sender accepts replaces the single size; sending both would set the resolution
    // twice.
    EXPECT_TRUE(display().sizes().empty());

    // One display wholly inside: a layout of one at the origin.
    session.setDisplayResolution(0, 0, 1920, 1080);
    // Just the right-hand display fits into 0 to 1920. The list keeps earlier calls, so this
    // layout is the entry at index 1.
    ASSERT_EQ(2u, display().layouts().size());
    ASSERT_EQ(1u, display().layouts()[1].size());
    EXPECT_EQ(0, display().layouts()[1][0].x);
}

TEST_F(DisplayOperationsTest, DisplayOriginsOfACallOffTheGuiThreadReachTheViewOnTheGuiThread)
{
    // An automation client's resolution comes on an Ice thread: the Sender
    // gets the layout at once, the view (a widget) learns the origins on the
    // GUI thread.
    Receiver::ReceiverSession& session = connectedSession();
    giveTwoDisplays(session);
    Receiver::DisplayModel model;
    model.setResolution(64, 48);
    Receiver::DisplayView view(nullptr, nullptr, "view", &model, nullptr, nullptr);
    session.setDisplayView(&view);
    session.enableMatchReceiverPhysicalDisplays();

    std::thread call([&session] { session.setDisplayResolution(-1920, 0, 3840, 1080); });
    // The call has returned once the thread is joined, so the layout must already be at the
    // Sender, while the view's update is still queued.
    call.join();
    EXPECT_EQ(1u, display().layouts().size());
    EXPECT_EQ(0, view.minX()) << "the view was changed on the caller's thread";
    // Delivers the queued update on this thread. Before this line the view must still report 0.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(-1920, view.minX());
    // The view is a local object and the session belongs to the fixture, so the session must let
    // go of it before it is destroyed.
    session.setDisplayView(nullptr);
}

TEST_F(DisplayOperationsTest, DisconnectClearsTheFrameAndStoresTheLocalCursor)
{
    // The scripted Sender's desktop is 1024 x 768, and so is the frame: the
    // next connection, to this Sender or another of the same size, keeps the
    // buffer, so it must not hold this connection's picture.
    Receiver::ReceiverSession& session = connectedSession();
    const auto shared = std::make_shared<Receiver::DisplayModel>();
    Receiver::DisplayModel& model = *shared;
    Receiver::DisplayView view(nullptr, nullptr, "view", &model, nullptr, nullptr);
    session.setDisplayModel(shared);
    session.setDisplayView(&view);
    // Fills the frame with one value under the model's lock and clears the dirty rectangle, so a
    // rectangle found later was set by the step under test.
    const auto paint = [&model](uint8_t value) {
        QMutexLocker lock(&model.mutex());
        std::memset(model.frameBuffer().data(), value, size_t(model.bufferSize()));
        model.clearDirtyRect();
    };
    // True when each byte of the frame equals the value; one leftover byte of the old picture
    // makes it false.
    const auto holds = [&model](uint8_t value) {
        QMutexLocker lock(&model.mutex());
        const uint8_t* pixels = model.frameBuffer().data();
        return std::all_of(pixels, pixels + model.bufferSize(), [value](uint8_t b) { return b == value; });
    };
    const auto setLocalCursor = [this](int x, int y) {
        std::lock_guard<std::mutex> lock(cursorMutex);
        localCursor = QPoint(x, y);
    };
    paint(0x5A);
    setLocalCursor(321, 123);
    // Disconnecting zeroes the frame and marks the full 1024 x 768 as dirty, so the view has
    // reason to repaint the whole area. The cursor position is stored on the same call.
    session.disconnect(Receiver::DisconnectLocal);
    EXPECT_TRUE(holds(0));
    EXPECT_EQ(Utilities::Pixel::Rectangle(0, 0, 1024, 768), model.dirtyRect());
    EXPECT_EQ(Utilities::Pixel::Point(321, 123), view.disconnectCursorPosition());
    model.setResolution(1024, 768); // as the next connection does
    EXPECT_TRUE(holds(0));

    // Not connected: nothing changes but the stored position.
    paint(0x11);
    setLocalCursor(7, 8);
    // With no connection left, the call returns 0 and the new 0x11 pattern survives, yet the
    // cursor position moves on to (7, 8).
    EXPECT_EQ(0, session.disconnect(Receiver::DisconnectLocal));
    EXPECT_TRUE(holds(0x11));
    EXPECT_EQ(Utilities::Pixel::Point(7, 8), view.disconnectCursorPosition());
    session.setDisplayView(nullptr);
    session.setDisplayModel(nullptr);
}

TEST_F(DisplayOperationsTest, LensRepaintInvalidatesTheUncoveredBoxes)
{
    // The scripted Sender's desktop is 1024 x 768.
    Receiver::ReceiverSession& session = connectedSession();
    const auto shared = std::make_shared<Receiver::DisplayModel>();
    Receiver::DisplayModel& model = *shared;
    model.setResolution(64, 48);
    session.setDisplayModel(shared);
    using Rects = std::vector<std::tuple<int, int, int, int>>;
    Rects invalidated;
    int changed = 0;
    // Collects the invalidated boxes in the order they are emitted; the steps below compare that
    // order too.
    QObject::connect(&model, &Receiver::DisplayModel::bufferModify, [&](int x, int y, int width, int height) {
        invalidated.emplace_back(x, y, width, height);
    });
    QObject::connect(&model, &Receiver::DisplayModel::bufferChanged, [&] { ++changed; });
    struct Step
    {
        const char* name;
        std::function<void()> action;
        Rects expected;
    };
    // The steps build on each other, since each box depends on the lens left by the step before.
    // Enabling around the lens at (150, 150) sized 200 x 100 gives four boxes: above it, left of
    // it, right of it from x 350 with width 1024 - 350 = 674, and below it from y 250 with height
    // 768 - 250 = 518.
    const std::vector<Step> steps = {
        {"first lens: nothing was covered",
         [&] {
             session.setLensRegions({{100, 100, 200, 100}});
         },
         {}},
        {"moved down and right",
         [&] {
             // The old lens covers x 100 to 300 and y 100 to 200, the new one x 150 to 350 and y
             // 150 to 250. Uncovered are the upper 50 rows in full width and, below them, the left
             // 50 columns.
             session.setLensRegions({{150, 150, 200, 100}});
         },
         {{100, 100, 200, 50}, {100, 150, 50, 50}}},
        {"the same lens again",
         [&] {
             // An unchanged region uncovers nothing, so no box may be reported.
             session.setLensRegions({{150, 150, 200, 100}});
         },
         {}},
        {"enabled: the display around the lens",
         [&] { session.enableLens(); },
         {{0, 0, 1024, 150}, {0, 150, 150, 100}, {350, 150, 674, 100}, {0, 250, 1024, 518}}},
        {"enabled twice", [&] { session.enableLens(); }, {}},
        {"moved partly off the display, overlapping",
         [&] {
             // The old lens reached from (150, 150) to (350, 250), the new one starts at (300,
             // 200). That frees the 50 rows above y 200 and, beside the new lens, the 150 columns
             // from x 150 to 300.
             session.setLensRegions({{300, 200, 800, 100}});
         },
         {{150, 150, 200, 50}, {150, 200, 150, 50}}},
        {"moved wholly off the display",
         [&] {
             // The previous lens ran to x 1100, but the display ends at 1024, so the freed box is
             // cut to a width of 1024 - 300 = 724.
             session.setLensRegions({{2000, 2000, 10, 10}});
         },
         {{300, 200, 724, 100}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        invalidated.clear();
        changed = 0;
        step.action();
        EXPECT_EQ(step.expected, invalidated);
        // One bufferChanged per box, and none for a step that frees nothing.
        EXPECT_EQ(static_cast<int>(step.expected.size()), changed);
    }
    session.setDisplayModel(nullptr);
}

TEST_F(DisplayOperationsTest, SingleSizeWhenNoLayoutApplies)
{
    Receiver::ReceiverSession& session = connectedSession();
    giveTwoDisplays(session);
    struct Case
    {
        const char* what;
        bool match;
        int x, width; // the rectangle
        OperationScript setDisplays;
        int layouts; // setDisplays calls that reached the Sender
    };
    // The rectangle from -1000 to 1000 cuts through both displays and holds neither. In the last
    // three cases both fit, so a layout is tried, and it is the scripted failure that leads to the
    // single size.
    const Case cases[] = {
        {"matching off", false, -1920, 3840, OperationScript(), 0},
        {"no display wholly inside", true, -1000, 2000, OperationScript(), 0},
        {"layout not supported", true, -1920, 3840,
         OperationScript().raise(Sender::DisplayResolutionNotSupportedException()), 0},
        {"layout operation missing", true, -1920, 3840, OperationScript().notExist(), 0},
        {"other layout failure", true, -1920, 3840, OperationScript().raise(Sender::DisplayException()), 0},
    };
    int sizes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each case, which also removes the failure scripted by the case before.
        sender->script(ScriptedSender::displayName, "setDisplays", c.setDisplays);
        c.match ? session.enableMatchReceiverPhysicalDisplays() : session.disableMatchReceiverPhysicalDisplays();
        session.setDisplayResolution(c.x, 0, c.width, 1080);
        EXPECT_EQ(c.layouts, static_cast<int>(display().layouts().size()));
        // The Sender's list of sizes is not cleared, so each case must add exactly one entry;
        // gtest evaluates the increment once.
        ASSERT_EQ(++sizes, static_cast<int>(display().sizes().size()));
        EXPECT_EQ(std::make_pair(c.width, 1080), display().sizes().back());
    }
}

TEST_F(DisplayOperationsTest, RefusalsToSetTheResolutionReachTheCaller)
{
    Receiver::ReceiverSession& session = connectedSession();
    giveTwoDisplays(session);
    session.enableMatchReceiverPhysicalDisplays();
    sender->script(ScriptedSender::displayName, "setDisplays",
                   OperationScript().raise(Sender::DisplayResolutionNotAuthorizedException()));
    // Missing authorization is not a reason to fall back: the exception goes to the caller and no
    // single size is tried, as the count of 0 below shows.
    EXPECT_THROW(session.setDisplayResolution(-1920, 0, 3840, 1080), Sender::DisplayResolutionNotAuthorizedException);
    EXPECT_EQ(0u, sender->log().count(ScriptedSender::displayName, "setDisplayProperties"));

    // With matching off the single size is the first and last attempt, so "not supported", which
    // led to a fallback for layouts, now reaches the caller.
    session.disableMatchReceiverPhysicalDisplays();
    sender->script(ScriptedSender::displayName, "setDisplayProperties",
                   OperationScript().raise(Sender::DisplayResolutionNotSupportedException()));
    EXPECT_THROW(session.setDisplayResolution(0, 0, 800, 600), Sender::DisplayResolutionNotSupportedException);
    sender->script(ScriptedSender::displayName, "setDisplayProperties",
                   OperationScript().raise(Sender::DisplayResolutionNotAuthorizedException()));
    EXPECT_THROW(session.setDisplayResolution(0, 0, 800, 600), Sender::DisplayResolutionNotAuthorizedException);
    sender->script(ScriptedSender::displayName, "setDisplayProperties",
                   OperationScript().raise(Sender::DisplayException()));
    // The general display failure is kept from the caller, unlike the two specific refusals before
    // it.
    EXPECT_NO_THROW(session.setDisplayResolution(0, 0, 800, 600));
}

TEST_F(DisplayOperationsTest, DisplayResolutionIsTheSendersOrLeftAlone)
{
    Receiver::ReceiverSession& unconnected = makeSession();
    // -1 is no possible size, so it shows whether the call wrote to the variables at all.
    int width = -1, height = -1;
    {
        QxAppTest::LogCapture log;
        unconnected.getDisplayResolution(width, height);
        EXPECT_TRUE(log.contains("ReceiverSession::getDisplayResolution: Error: Invalid pointer detected"));
        EXPECT_EQ(-1, width);
    }
    Receiver::ReceiverSession& session = connectedSession();
    session.getDisplayResolution(width, height);
    EXPECT_EQ(1024, width);
    EXPECT_EQ(768, height);
    // Two ways to get no properties, a missing operation and a null answer. Both must leave the
    // caller's variables as they were.
    for (const OperationScript& script :
         {OperationScript().notExist(), OperationScript().answer(Sender::IDisplayPropertiesPtr())}) {
        sender->script(ScriptedSender::displayName, "getDisplayProperties", script);
        // Reset for each script, because the successful call above left 1024 and 768 here.
        width = height = -1;
        session.getDisplayResolution(width, height);
        EXPECT_EQ(-1, width);
        EXPECT_EQ(-1, height);
    }
}

TEST_F(DisplayOperationsTest, ExperienceModeByExactName)
{
    Receiver::ReceiverSession& unconnected = makeSession();
    // Must go nowhere: the Sender's list of modes is later compared in full and has no room for
    // this one.
    unconnected.setExperienceMode("AdjustBandwidth");
    Receiver::ReceiverSession& session = connectedSession();
    EXPECT_FALSE(session.isExperienceModeSupported());
    // The handlers are connected directly and run on the thread that emits the signal, which need
    // not be the test's; hence the atomic counters.
    std::atomic<int> notSupported{0};
    std::atomic<int> supportChanges{0};
    QObject::connect(&session, &Receiver::IReceiverSession::signalExperienceModeNotSupported, &session,
                     [&](Receiver::IReceiverSession&) { ++notSupported; }, Qt::DirectConnection);
    QObject::connect(&session, &Receiver::IReceiverSession::signalExperienceModeSupportChanged, &session,
                     [&](Receiver::IReceiverSession&) { ++supportChanges; }, Qt::DirectConnection);
    {
        QxAppTest::LogCapture log;
        // The names are compared with their case, so a lower-case spelling is as invalid as an
        // empty string. Each attempt logs its own error.
        session.setExperienceMode("adjustbandwidth");
        session.setExperienceMode("");
        EXPECT_EQ(2, log.count("ERROR - ReceiverSession::setExperienceMode - invalid experience mode!"));
    }
    // Each mode once the one before has been answered: all three go out.
    const Sender::ExperienceMode modes[] = {Sender::FixedImageQuality, Sender::AdjustImageQuality,
                                            Sender::AdjustBandwidth};
    // Runs parallel to the modes above: the name at an index must lead to the mode at the same
    // index.
    const char* const names[] = {"FixedImageQuality", "AdjustImageQuality", "AdjustBandwidth"};
    for (size_t i = 0; i < 3; ++i) {
        session.setExperienceMode(names[i]);
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return display().experienceModes().size() == i + 1; }));
    }
    EXPECT_EQ(std::vector<Sender::ExperienceMode>(std::begin(modes), std::end(modes)), display().experienceModes());
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return session.isExperienceModeSupported(); }));
    // Three modes succeed, but support changes just once, from false to true; the signal marks a
    // change, not an answer.
    EXPECT_EQ(1, supportChanges.load());

    sender->script(ScriptedSender::displayName, "setExperienceMode", OperationScript().notExist());
    session.setExperienceMode("AdjustBandwidth");
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return notSupported == 1; }));
    session.setExperienceMode("AdjustBandwidth");
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return notSupported == 2; })); // once per attempt
    // The second failure finds support already off. It adds to the "not supported" count but not
    // to the changes, which stay at 2.
    EXPECT_FALSE(session.isExperienceModeSupported());
    EXPECT_EQ(2, supportChanges.load());

    sender->script(ScriptedSender::displayName, "setExperienceMode", OperationScript());
    session.setExperienceMode("FixedImageQuality");
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return session.isExperienceModeSupported(); }));
    sender->script(ScriptedSender::displayName, "setExperienceMode", OperationScript().raise(Sender::DisplayException()));
    session.setExperienceMode("FixedImageQuality");
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return !session.isExperienceModeSupported(); }));
    EXPECT_EQ(2, notSupported.load()); // other failures are no "not supported"
    // The total is on with the first mode, off with the missing operation, on again with the
    // success after it, and off with the general failure: 1, 2, 3, 4.
    EXPECT_EQ(4, supportChanges.load());
}

TEST_F(DisplayOperationsTest, TuningsReachTheSenderWhileConnected)
{
    Receiver::ReceiverSession& unconnected = makeSession();
    // These values of 1 must not turn up at the Sender, whose list is compared in full below.
    unconnected.setMinimumImageQuality(1);
    unconnected.setMinimumUpdateRate(1);
    unconnected.setDesiredBandwidth(1);

    Receiver::ReceiverSession& session = connectedSession();
    session.setMinimumImageQuality(40);
    session.setMinimumUpdateRate(25);
    session.setDesiredBandwidth(5000);
    // Three kinds: each goes out, in the order asked.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return display().tunings().size() == 3; }));
    // The extra parentheses keep the commas in the braces from being read as separate macro
    // arguments.
    EXPECT_EQ((std::vector<std::string>{"setMinimumImageQuality 40", "setMinimumUpdateRate 25",
                                        "setDesiredBandwidth 5000"}),
              display().tunings());

    // The star applies the script to any operation of the display object, so one line covers the
    // three setters.
    sender->script(ScriptedSender::displayName, "*", OperationScript().notExist());
    QxAppTest::LogCapture log;
    session.setMinimumImageQuality(40);
    session.setMinimumUpdateRate(25);
    session.setDesiredBandwidth(5000);
    // The texts are matched exactly as logged, including the operation names in them, so a changed
    // log line has to be changed here as well.
    const char* const missing[] = {
        "DEBUG - ReceiverSession:setExperienceMode: setMinimumImageQuality interface does not exist",
        "DEBUG - ReceiverSession:setMinimumUpdateRate: setMinimumUpdateRate interface does not exist",
        "DEBUG - ReceiverSession:setDesiredBandwidth: setBandwidth interface does not exist"};
    for (const char* text : missing)
        EXPECT_TRUE(QxTest::processEventsUntil([&] { return log.contains(text); })) << text;
    // Refused calls are not recorded, so the list still holds the three from before.
    EXPECT_EQ(3u, display().tunings().size());
}

TEST_F(DisplayOperationsTest, CodecQualityGoesThroughTheCodecOrTheMediaControl)
{
    Receiver::ReceiverSession& legacy = connectedSession();
    legacy.slotSetCodecQuality(77);
    // One-way: the Sender may still be dispatching it.
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return sender->codec().qualityFactor() == 77; }));
    // The value was awaited first; this check then shows that it took a single call.
    EXPECT_EQ(1u, sender->log().count(ScriptedSender::codecName, "setQualityFactor"));
    legacy.slotSetQualityBoost(true);
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return sender->codec().qualityBoost(); }));

    sender->script(ScriptedSender::codecName, "setQualityBoost", OperationScript().notExist());
    {
        QxAppTest::LogCapture log;
        // The missing operation is found out after the slot has returned, so the log line is
        // awaited, and the capture has to stay alive until then.
        legacy.slotSetQualityBoost(false);
        EXPECT_TRUE(QxTest::processEventsUntil([&] {
            return log.contains("DEBUG - ReceiverSession:slotSetQualityBoost: setQualityBoost interface does not exist");
        }));
    }

    // Set before connecting, as it decides the kind of the sessions connected from here on. The
    // legacy session sends its quality to the Sender's codec, the streamed one to the media
    // control.
    media->connectionType = 1;
    Receiver::ReceiverSession& streamed = connectedSession();
    {
        QxAppTest::LogCapture log;
        // No media control has been installed yet, so the request ends in an ERROR line.
        streamed.slotSetCodecQuality(30);
        EXPECT_TRUE(QxTest::processEventsUntil([&] { return log.contains("ERROR - ReceiverSession::slotSetCodecQuality - "); }));
    }
    auto control = Receiver::IMediaControl::create(new RecordingMediaControl);
    // The cast is valid because the object behind the pointer is the RecordingMediaControl passed
    // in one line earlier.
    auto& recorded = static_cast<RecordingMediaControl&>(*control);
    streamed.slotSetCodecQuality(30);
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return !recorded.calls().empty(); }));
    EXPECT_EQ(std::vector<std::string>{"setQuality " + std::to_string(streamed.getSessionNumber()) + " 30"},
              recorded.calls());

    Receiver::ReceiverSession& unconnected = makeSession();
    unconnected.slotSetCodecQuality(5);
    streamed.slotSetCodecQuality(31); // after the unconnected session's, had it posted one
    // Had the unconnected session posted its 5, that call would stand between 30 and 31, and
    // either the count of two or the check of the last entry would fail.
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return recorded.calls().size() == 2; }));
    EXPECT_EQ("setQuality " + std::to_string(streamed.getSessionNumber()) + " 31", recorded.calls().back());
}

TEST_F(DisplayOperationsTest, LosslessCodecsAndCodecChanges)
{
    Receiver::ReceiverSession& session = connectedSession();
    const std::pair<int, bool> cases[] = {{0, true}, {1, false}, {2, false}, {3, true}, {7, true}};
    for (const auto& c : cases) {
        // The session looks the codec up on each call, so changing the number here is enough; no
        // reconnect is needed between cases.
        callbacks->codec = c.first;
        EXPECT_EQ(c.second, session.isCodecLossless()) << c.first;
    }

    QSignalSpy changed(&session, &Receiver::IReceiverSession::signalCodecChanged);
    callbacks->signal.emit(KvrCodec::Nc);
    callbacks->signal.emit(KvrCodec::Nc); // the same codec again still reports
    // The count is read without processing events, so the signal has to be passed on within the
    // emit call.
    EXPECT_EQ(2, changed.count());

    Receiver::ReceiverSession& unconnected = makeSession();
    EXPECT_FALSE(unconnected.isCodecLossless());
    media->connectionType = 1;
    Receiver::ReceiverSession& streamed = connectedSession();
    callbacks->codec = 0;
    // Codec 0 counted as lossless for the first session. For a streamed one the answer is false
    // whatever that number would mean elsewhere.
    EXPECT_FALSE(streamed.isCodecLossless());
}

TEST_F(DisplayOperationsTest, StreamsPauseAndResumeOnlyForMediaStreamSessions)
{
    // Installed before the legacy session acts, so a call it let through would be recorded too and
    // upset the comparison at the end.
    auto control = Receiver::IMediaControl::create(new RecordingMediaControl);
    Receiver::ReceiverSession& legacy = connectedSession();
    {
        QxAppTest::LogCapture log;
        legacy.pauseVideoStream();
        EXPECT_TRUE(QxTest::processEventsUntil(
            [&] { return log.contains("ReceiverSession::pauseVideoStream - not connected to a sender"); }));
        legacy.resumeVideoStream();
        EXPECT_TRUE(QxTest::processEventsUntil(
            [&] { return log.contains("ReceiverSession::resumeVideoStream - not connected to a sender"); }));
    }
    media->connectionType = 1;
    Receiver::ReceiverSession& streamed = connectedSession();
    const std::string id = std::to_string(streamed.getSessionNumber());
    // Picks the recorded calls that begin with "pause" or "resume"; rfind with position 0 tests
    // just the start of the text. Other media calls of the session do not disturb the comparison.
    const auto pauses = [&] {
        std::vector<std::string> found;
        for (const std::string& call : static_cast<RecordingMediaControl&>(*control).calls())
            if (call.rfind("pause", 0) == 0 || call.rfind("resume", 0) == 0)
                found.push_back(call);
        return found;
    };
    streamed.pauseVideoStream();
    // The pause is awaited before the resume is requested, so the order in the list is certain.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return pauses().size() == 1; }));
    streamed.resumeVideoStream();
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return pauses().size() == 2; }));
    EXPECT_EQ((std::vector<std::string>{"pauseAllStreams " + id, "resumeAllStreams " + id}), pauses());
}

TEST_F(DisplayOperationsTest, DisplayPositionsRelativeToTheFirst)
{
    Receiver::ReceiverSession& session = makeSession();
    KvrDisplay::DisplayPropertiesSeq none;
    // An empty list has no first display to measure from and must come back empty.
    session.normalizeDisplayPositions(none);
    EXPECT_TRUE(none.empty());

    KvrDisplay::DisplayPropertiesSeq displays(3);
    displays[0].x = 100;
    displays[0].y = -50;
    displays[1].x = -1820;
    displays[1].y = 0;
    displays[2].x = 2147483647; // a far edge: no overflow on the way (UBSan)
    displays[2].y = -2147483647;
    // The first display's position (100, -50) is subtracted from each entry, and must be kept
    // aside since that entry itself becomes (0, 0). The second gives -1820 - 100 = -1920 and 0 +
    // 50 = 50. For the third, 2147483647 - 100 and -2147483647 + 50 still fit into 32 bits.
    session.normalizeDisplayPositions(displays);
    EXPECT_EQ(0, displays[0].x);
    EXPECT_EQ(0, displays[0].y);
    EXPECT_EQ(-1920, displays[1].x);
    EXPECT_EQ(50, displays[1].y);

    EXPECT_FALSE(session.isResolutionChangedBySender());
    session.setResolutionChangedBySender(true);
    EXPECT_TRUE(session.isResolutionChangedBySender());
}

TEST_F(DisplayOperationsTest, SessionTotalsJoinTheDeviceFactoryServants)
{
    Receiver::ReceiverSession& unconnected = makeSession();
    auto statistics = unconnected.getConnectionStatisticsProvider();
    statistics->addFrames(3);
    statistics->addUncompressedBytes(1000);
    EXPECT_EQ(3u, unconnected.getProviderCounterC());
    EXPECT_EQ(1000u, unconnected.getProviderCounterD());
    // Without a connection there are no device sessions to add, so the totals equal what the
    // provider alone reports.
    EXPECT_EQ(static_cast<uint64_t>(statistics->getBytesReceived()), unconnected.getSessionCounterA());
    EXPECT_EQ(static_cast<uint64_t>(statistics->getBytesSent()), unconnected.getSessionCounterB());

    Receiver::ReceiverSession& session = connectedSession();
    KvrCore::ReceiverSessionIcePtr servant = session.getReceiverSessionIce();
    ASSERT_TRUE(servant);
    // Bytes a device session of the servant received, as Ice's observer
    // reports them.
    ASSERT_TRUE(session.createPenSession());
    const std::vector<KvrCore::SessionIntfPtr> devices = servant->getDeviceSessions();
    ASSERT_EQ(1u, devices.size());
    // The list holds the general session interface, while collecting bytes belongs to the Ice
    // session class. The raw pointer stays valid as long as the vector above holds the session.
    auto* pen = dynamic_cast<KvrCore::SessionIce*>(devices[0].get());
    ASSERT_NE(nullptr, pen);
    Utilities::IceConnectionStatistics observer;
    observer.getConnectionObserver(nullptr, nullptr, Ice::Instrumentation::ConnectionStateActive, nullptr)
        ->receivedBytes(5000);
    // The 5000 bytes reported to the observer count for the servant after this call has collected
    // them.
    pen->collectReceivedBytes();
    // At least 5000, not exactly, because real traffic of the pen's connection may be counted as
    // well.
    ASSERT_GE(servant->getBytesReceived(), 5000u);
    // The session total is the provider's own bytes plus those of the servant. Received bytes go
    // into one counter and sent bytes into the other, so each is checked against its own pair.
    EXPECT_EQ(static_cast<uint64_t>(session.getConnectionStatisticsProvider()->getBytesReceived()) +
                  servant->getBytesReceived(),
              session.getSessionCounterA());
    EXPECT_EQ(static_cast<uint64_t>(session.getConnectionStatisticsProvider()->getBytesSent()) +
                  servant->getBytesSent(),
              session.getSessionCounterB());
}

} // namespace
} // namespace QxSessionTest
