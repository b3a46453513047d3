/*
 * Builds the surroundings a display view or window needs in a test, with plain fields in place of
 * real sessions and settings. A test sets the fields of a scripted session, the director finds
 * that session by its view, and the director's lists show what a window asked for. WindowUnderTest
 * assembles these parts in a fixed order and takes them down again. The settings store and the
 * registry are shared by the whole program, so sessions take fresh ids and the touch preference is
 * put back after use.
 */
#pragma once
// A display window around a real display view and model, with a recording
// director, a scripted session and a fake screen layout, for window tests.
#include "FakeScreenLayout.h"

#include "app/TouchPreference.h"
#include "app/UserProperties.h"
#include "core/QProperty.h"
#include "core/Singleton.h"
#include "core/ZindraRegistry.h"
#include "display/Bitmap.h"
#include "display/DisplayModel.h"
#include "display/DisplayView.h"
#include "display/DisplayViewWindow.h"
#include "display/IDisplayViewSession.h"
#include "display/IDisplayViewSettings.h"
#include "display/IDisplayWindowDirector.h"
#include "display/IDisplayWindowSession.h"
#include "display/ZoomCalculator.h"

#include <QMutexLocker>
#include <QString>

#include <algorithm>
#include <functional>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace DisplayTest {

// Each window test takes its own session id, so the settings of one test never
// reach another (the settings store lives for the whole test program).
inline int nextSessionId()
{
    // The first caller gets 40 and the next 41; being atomic, the counter gives no id twice even
    // across threads.
    static std::atomic<int> next{40};
    return next++;
}

// One object plays both session roles: the view is built on it and the director hands it out to
// the window, so both see the same fields. They are read at each query, so a test may change them
// at any time.
class ScriptedWindowSession : public Receiver::IDisplayViewSession, public Receiver::IDisplayWindowSession
{
public:
    explicit ScriptedWindowSession(int id) : id(id) {}
    int sessionId() const override { return id; }
    bool isConnected() const override { return connected; }
    void requestDisplayResolution(int, int, int, int) override {}
    void senderDisplaySize(int& width, int& height) const override
    {
        width = senderWidth;
        height = senderHeight;
    }
    bool hasKeybdMouseSession() const override { return false; }
    // Answers with false before returning, so the caller's callback runs inside its own call.
    void setMouseSync(bool, std::function<void(bool)> answered) override { answered(false); }
    bool isRelativeMouseMoveSupported() override { return false; }
    void pauseVideoStream() override {}
    void resumeVideoStream() override {}
    void reportError(int) override {}
    void floorOwnerChanged(bool) override {}
    bool registerRawMouseInput() override { return true; }
    bool isCodecLossless() const override { return lossless; }
    bool isLensActive() const override { return lensActive; }
    void lensOrigin(int& x, int& y) const override
    {
        x = lensX;
        y = lensY;
    }
    bool isResolutionChangedBySender() const override { return senderChanged; }

    int id;
    bool connected = true;
    bool lossless = false;
    bool lensActive = false;
    int lensX = 0, lensY = 0;
    bool senderChanged = false;
    // Matches the default remote size of WindowUnderTest, but does not follow when another size is
    // passed there.
    int senderWidth = 1024, senderHeight = 768;
};

// Writes are dropped, so a number stored through it still reads back as 0.
class NullViewSettings : public Receiver::IDisplayViewSettings
{
public:
    bool boolValue(const std::string&, int) const override { return false; }
    int intValue(const std::string&, int) const override { return 0; }
    void setIntValue(const std::string&, int, int) override {}
    bool touchPreference() const override { return false; }
};

// Holds plain pointers and owns nothing. A view that was not entered in sessions has no session
// and counts as disconnected.
class RecordingDirector : public Receiver::IDisplayWindowDirector
{
public:
    void disconnectSession(Receiver::DisplayViewWindow* window) override { disconnects.push_back(window); }
    void sendCtrlAltDel(Receiver::DisplayViewWindow* window) override { ctrlAltDels.push_back(window); }
    Receiver::IDisplayWindowSession* displaySession(Receiver::DisplayView* view) override
    {
        auto it = sessions.find(view);
        return it == sessions.end() ? nullptr : it->second;
    }
    QObject* bordersHandler() override { return nullptr; }
    QObject* imageQualityHandler() override { return nullptr; }
    bool isDisplayConnected(Receiver::DisplayView* view) override
    {
        auto it = sessions.find(view);
        return it != sessions.end() && it->second->connected;
    }
    // The index starts at 0 and the label at 1, so index 0 is "Sender 1".
    QString displayLabel(int index) override { return QStringLiteral("Sender %1").arg(index + 1); }

    std::map<Receiver::DisplayView*, ScriptedWindowSession*> sessions;
    std::vector<Receiver::DisplayViewWindow*> disconnects;
    std::vector<Receiver::DisplayViewWindow*> ctrlAltDels;
};

// Every pixel of the model's frame takes the 0xAARRGGBB value.
inline void fillFrame(Receiver::DisplayModel& model, uint32_t argb)
{
    // Held until the whole frame is filled, since another thread may be copying it for a
    // thumbnail.
    QMutexLocker lock(&model.mutex());
    Utilities::Bitmap& frame = model.frameBuffer();
    for (int y = 0; y < frame.height(); ++y) {
        // Rows are found by rowBytes, which may exceed four bytes times the width. The cast makes
        // the product size_t, so it cannot overflow an int in large frames.
        auto* row = reinterpret_cast<uint32_t*>(frame.data() + static_cast<size_t>(y) * frame.rowBytes());
        std::fill(row, row + frame.width(), argb);
    }
}

// A per-session window setting ("IsVisible" for
// "Qxreceiver.Session.<id>.RemoteDisplayWindow.IsVisible"); null until a
// window of the session has registered it.
inline Utilities::QProperty* windowSetting(const char* name, int sessionId)
{
    Receiver::UserProperties* store = Utilities::Singleton<Receiver::UserProperties>::instance();
    // makeSessionKey puts the session id in place of the "#", so "IsVisible" for session 40 ends
    // in "Session.40.RemoteDisplayWindow.IsVisible".
    const std::string keyTemplate = std::string("Session.#.RemoteDisplayWindow.") + name;
    return store->getProperty(store->makeSessionKey(keyTemplate, sessionId));
}

// The desktop user interface unless told otherwise.
inline void registerTouchPreference(bool touch)
{
    // The lambda captures touch by value, because it is called long after this function has
    // returned.
    Zindra::ZindraRegistry::instance()->set(
        Receiver::TouchPreference::zindraName(),
        std::make_shared<Receiver::TouchPreference>([touch] { return touch; }));
}

// One session's model, view and window; the window owns the view.
struct WindowUnderTest
{
    explicit WindowUnderTest(RecordingDirector& director, QList<QRect> screenRects = {QRect(0, 0, 1920, 1080)},
                             int remoteWidth = 1024, int remoteHeight = 768, bool touch = false)
        : session(nextSessionId())
        , screens(std::make_shared<FakeScreenLayout>(screenRects))
    {
        // In force only while the view and window are constructed; the last line of the
        // constructor puts false back, so later tests start from the desktop interface.
        registerTouchPreference(touch);
        // Registered under the session's id before the view and window exist, so that both can
        // find it from the start.
        zoom = Receiver::ZoomCalculator::createById(session.id, new Receiver::ZoomCalculator);
        model.setResolution(remoteWidth, remoteHeight);
        view = new Receiver::DisplayView(&session, nullptr, "view", &model, &viewSettings, screens.get());
        view->setMaximumSize(remoteWidth, remoteHeight);
        view->resize(remoteWidth, remoteHeight);
        // Entered before the window gets the view, as the director can only answer for views it
        // knows.
        director.sessions[view] = &session;
        window = std::make_unique<Receiver::DisplayViewWindow>(&director, nullptr, screens);
        registerTouchPreference(false);
    }
    ~WindowUnderTest()
    {
        // The window goes first and takes an attached view with it. Only a view that was never
        // attached is deleted here; doing so in both cases would free it twice.
        window.reset();
        if (!attached)
            delete view;
        zoom.reset();
        // The registry has its own entry for the id, which dropping the pointer above does not
        // remove.
        Zindra::ZindraRegistry::instance()->removeById<Receiver::ZoomCalculator>(session.id);
    }
    void attach()
    {
        // From here on the window owns the view, and the destructor relies on this flag to know
        // it.
        attached = true;
        window->setDisplayView(view);
        view->show(); // as the director does
    }

    bool attached = false;
    ScriptedWindowSession session;
    std::shared_ptr<Receiver::ZoomCalculator> zoom;
    NullViewSettings viewSettings;
    std::shared_ptr<FakeScreenLayout> screens;
    Receiver::DisplayModel model;
    // Owned by this struct until attach, and by the window afterwards.
    Receiver::DisplayView* view = nullptr;
    std::unique_ptr<Receiver::DisplayViewWindow> window;
};

} // namespace DisplayTest
