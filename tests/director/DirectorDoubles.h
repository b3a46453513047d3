/*
 * Lets a test run the UI director with no real windows, Senders, devices or user at hand. The
 * factory doubles hand out further doubles that share one CallLog, and many keep a pointer to what
 * they made so that a test can inspect or steer it. Public fields set the answers a double gives;
 * the calls it receives come out as log lines, or in ScriptedSession as a list of its own. A test
 * sets the fields, drives the director or emits session signals from another thread, then reads
 * the results. The CallLog must outlive the doubles, since they hold it by reference and
 * FakeWindow writes to it even from its destructor.
 */
#pragma once
// Recording doubles of everything the UI director drives, and a scripted
// session that emits its signals from its own std::thread. Every double
// writes "what" lines to one shared log together with whether the GUI thread
// made the call, so tests can check order and thread in one place.
#include "app/IReceiverApplication.h"
#include "director/IAudioSubSession.h"
#include "director/IClipboardSubSession.h"
#include "director/IControlPanel.h"
#include "RecordingSettingsPanel.h"
#include "director/ICredentialPrompts.h"
#include "director/IDeviceSubSessions.h"
#include "director/IDirectorCommandFactory.h"
#include "director/IDirectorHandlers.h"
#include "director/IDirectorUi.h"
#include "director/IDisplayViewWindow.h"
#include "director/IDisplayViewWindowFactory.h"
#include "director/IErrorReporter.h"
#include "director/IInputSystem.h"
#include "director/IInputSystems.h"
#include "director/IMainWindow.h"
#include "director/ISessionServices.h"
#include "director/IWindowSelector.h"
#include "director/TzStatusEvent.h"
#include "session/IConnectionStatisticsProvider.h"
#include "session/IKeloUdpStatisticsAccumulator.h"
#include "session/IKeloUdpStatisticsProvider.h"
#include "session/IReceiverSession.h"
#include "session/ReceiverSessionException.h"
#include "session/ReceiverSessionIce.h"
#include "session/VirtualChannelSession.h"

#include <KvrCore/SessionIceIntf.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace DirectorTest {

// Takes the thread that owns the application object as the GUI thread. A QCoreApplication must
// exist before the first call, because instance() is dereferenced here and every log entry passes
// through this function.
inline bool onGuiThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// The calls of all doubles in order: "text" and whether the GUI thread made them.
class CallLog
{
public:
    // The flag is fixed when the entry is added, so a lookup made later from another thread still
    // reports the thread of the original call.
    struct Entry
    {
        std::string text;
        bool gui;
    };
    // Can be called from several threads at once; entries then stand in the order in which the
    // callers got the lock. onGuiThread() is evaluated in the calling thread, which is what ties
    // the flag to the caller of the double.
    void add(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back({text, onGuiThread()});
    }
    // Hands out a copy taken under the lock, so the lookups below can walk it without holding the
    // mutex while another thread goes on adding entries.
    std::vector<Entry> entries() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    // Texts starting with the prefix, in order.
    std::vector<std::string> texts(const std::string& prefix = "") const
    {
        // Compares just the first prefix.size() characters, so an empty prefix matches every
        // entry. The prefix "window1" also matches "window10 show"; add the trailing space,
        // "window1 ", to pick out a single window.
        std::vector<std::string> out;
        for (const Entry& e : entries())
            if (e.text.compare(0, prefix.size(), prefix) == 0)
                out.push_back(e.text);
        return out;
    }
    // Needs the whole text to be equal: after "window0 show" was logged, has("window0") is still
    // false. Use texts() for a match by prefix.
    bool has(const std::string& text) const
    {
        for (const Entry& e : entries())
            if (e.text == text)
                return true;
        return false;
    }
    // The entry's thread; fails the lookup with false when absent.
    bool madeOnGui(const std::string& text, bool* gui) const
    {
        // The first entry with this text decides, even if the same call was logged again later
        // from another thread. When the text is absent *gui is left as it was, so look at the
        // return value before using it.
        for (const Entry& e : entries())
            if (e.text == text) {
                *gui = e.gui;
                return true;
            }
        return false;
    }
    // Lets a test drop the lines of its setup phase and check just what follows. Vectors returned
    // earlier are copies and keep their contents.
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.clear();
    }

private:
    // Mutable because the const lookups have to lock it too.
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

// Traffic counters under the test's control: the update and add calls do nothing, so a value
// changes only when the test writes it. They are atomic so that a test can write them while
// another thread reads.
class Statistics : public Utilities::IConnectionStatisticsProvider
{
public:
    std::atomic<int64_t> received{0}, sent{0}, frames{0}, uncompressed{0};
    int64_t getBytesReceived() override { return received; }
    void updateBytesReceived() override {}
    int64_t getBytesSent() override { return sent; }
    void updateBytesSent() override {}
    int64_t getFrames() override { return frames; }
    void addFrames(int32_t) override {}
    int64_t getUncompressedBytes() override { return uncompressed; }
    void addUncompressedBytes(int32_t) override {}
};

// A session whose state the test sets and whose signals it emits from a
// thread of the session's own (emitFromThread waits for that thread).
class ScriptedSession : public Receiver::IReceiverSession
{
public:
    // The id comes back from getSessionNumber(). Other doubles put it into their log lines, and
    // FakeSessionServices uses it as the key of the session's view.
    explicit ScriptedSession(int id) : m_id(id), m_statistics(std::make_shared<Statistics>())
    {
        setObjectName(QStringLiteral("ReceiverSession"));
    }

    // Setting one of these flags emits no signal; a test that wants the change announced emits the
    // matching signal itself. They are atomic because slots running on the session's thread may
    // read them while the test thread writes.
    std::atomic<bool> connected{false};
    std::atomic<bool> connecting{false};
    std::atomic<bool> udp{false};
    std::atomic<bool> eventHandler{false};
    std::atomic<bool> dialogsShown{false};
    std::atomic<int> unableToConnectCalls{0};
    std::atomic<int> imageUpdatesStarted{0};
    // The start value of -1, here and in the two timeouts, lets a test tell a setter that was not
    // called from one that received 0.
    std::atomic<int> maxImageUpdateRequests{-1};
    std::atomic<int> errorTimeout{-1};
    std::atomic<int> warningTimeout{-1};
    std::atomic<bool> lossless{false};
    std::atomic<bool> lensEnabled{false};
    std::atomic<bool> experienceModeSupported{false};
    // Told when the session retires, after its gate closed.
    std::function<void()> retired;
    // The session's authentication, if a test gives it one (set before use).
    std::shared_ptr<Receiver::AuthenticationRunner> authentication;
    std::string host;

    // The settings calls the session received, as "setExperienceMode(FixedImageQuality)".
    std::vector<std::string> settingsCalls() const
    {
        std::lock_guard<std::mutex> lock(m_callsMutex);
        return m_calls;
    }
    // Empties the recorded list only. Values kept in fields, such as maxImageUpdateRequests, stay
    // as the last call left them.
    void clearSettingsCalls()
    {
        std::lock_guard<std::mutex> lock(m_callsMutex);
        m_calls.clear();
    }

    // Gives the concrete type, so a test can write the counters that the director reads through
    // getConnectionStatisticsProvider(). Both return the same object.
    const std::shared_ptr<Statistics>& statistics() const { return m_statistics; }

    // Runs the emission on a new thread and waits until it has returned.
    void emitFromThread(const std::function<void(ScriptedSession&)>& emission)
    {
        // Capturing by reference is sound because join() returns before the references go out of
        // scope. Directly connected slots have run by then, while queued ones for an object of the
        // calling thread still wait for its event loop. A slot that blocks until the calling
        // thread handles an event would deadlock, since that thread sits in join().
        std::thread thread([&] { emission(*this); });
        thread.join();
    }

    void connect(std::string, int) override {}
    int disconnect(Receiver::EmbeddedDisconnectReason) override { return 0; }
    int reconnect(std::string) override { return 0; }
    bool isConnected() override { return connected; }
    bool isConnecting() override { return connecting; }
    bool isConnectionPending() override { return false; }
    bool isConnectionAlive() override { return connected; }
    int getConnectionStatus() override { return 0; }
    int getSessionNumber() override { return m_id; }
    QString getHostName() override
    {
        std::lock_guard<std::mutex> lock(m_hostMutex);
        return QString::fromStdString(host);
    }
    const std::string& getHost() override { return host; }
    QString getSenderName() override { return getHostName(); }
    Receiver::IProxyContainer* getProxyContainer() override { return nullptr; }
    std::shared_ptr<Receiver::AuthenticationRunner> getAuthenticationProvider() override { return authentication; }
    bool isMediaStreamConnection() override { return false; }
    void disableMediaStream() override {}
    bool isUdpTransport() override { return udp; }
    void setAuthenticatorId(QString id) override { authenticatorId = id; }
    std::shared_ptr<Utilities::IConnectionStatisticsProvider> getConnectionStatisticsProvider() override
    {
        return m_statistics;
    }
    bool hasReconnectCookie() override { return false; }
    void setReconnectCookie(std::string) override {}
    // The base class goes first so that the callback sees the session already retired. The check
    // is needed because calling an empty std::function throws std::bad_function_call.
    void retire() override
    {
        IReceiverSession::retire();
        if (retired)
            retired();
    }
    void showAuthenticationDialogs() override { dialogsShown = true; }
    void hideAuthenticationDialogs() override { dialogsShown = false; }
    bool areAuthenticationDialogsShown() override { return dialogsShown; }
    void setEventHandlerInstalled() override { eventHandler = true; }
    void clearEventHandlerInstalled() override { eventHandler = false; }
    bool isEventHandlerInstalled() override { return eventHandler; }
    void setErrorTimeout(int ms) override { errorTimeout = ms; }
    void setWarningTimeout(int ms) override { warningTimeout = ms; }
    void markSyncPulse() override {}
    void startImageUpdates() override { ++imageUpdatesStarted; }
    void stopImageUpdates() override {}
    // Derived from the number of starts. Since stopImageUpdates() does nothing, this stays true
    // from the first start on, and the counter tells how often updates were started.
    bool imageUpdatesRunning() const override { return imageUpdatesStarted > 0; }
    void decrementOutstandingImageRequests() override {}
    // Kept in two forms: the field holds the latest value, while the recorded call shows its place
    // among the other settings calls.
    void setMaxImageUpdateRequests(int count) override
    {
        maxImageUpdateRequests = count;
        record("setMaxImageUpdateRequests(" + std::to_string(count) + ")");
    }
    void enableLens() override {}
    void disableLens() override {}
    bool isLensEnabled() override { return lensEnabled; }
    std::vector<Sender::IIceLensRect> getLensRegions() override { return {}; }
    void setLensRegions(const std::vector<Sender::IIceLensRect>&) override {}
    Sender::IIceLensRect getLensBounds() override { return Sender::IIceLensRect(); }
    // The channel and device accessors from here on give null or an empty list, as this session
    // opens no channels. Successful creation of device sub-sessions is played by FakeDevices
    // instead.
    Receiver::VirtualChannelSession* createVirtualChannelSession(const std::string&) override { return nullptr; }
    Receiver::VirtualChannelSession* getVirtualChannelSession(const std::string&) override { return nullptr; }
    std::vector<Receiver::VirtualChannelSession*> getVirtualChannelSessions() override { return {}; }
    int destroyDeviceSessions() override { return 0; }
    Receiver::AudioSession* createAudioSession() override { return nullptr; }
    Receiver::UsbSession* createUsbSession() override { return nullptr; }
    void destroyUsbSession() override {}
    Receiver::KeybdMouseSession* createKeybdMouseSession() override { return nullptr; }
    Receiver::KeybdMouseSession* getKeybdMouseSession() override { return nullptr; }
    Receiver::PenSession* createPenSession() override { return nullptr; }
    Receiver::PenSession* getPenSession() override { return nullptr; }
    Receiver::SmartcardSession* createSmartcardSession() override { return nullptr; }
    Receiver::SmartcardSession* getSmartcardSession() override { return nullptr; }
    Receiver::ClipboardSession* createClipboardSession() override { return nullptr; }
    Receiver::ClipboardSession* getClipboardSession() override { return nullptr; }
    // The bool is spelled out so that the recorded text reads "setUsbEnabled(true)";
    // std::to_string would turn it into 1.
    void setUsbEnabled(bool on) override { record(std::string("setUsbEnabled(") + (on ? "true" : "false") + ")"); }
    void requestPamResponse(const Receiver::PamMessage&, std::string*) override {}
    uint64_t getSessionCounterA() override { return 0; }
    uint64_t getSessionCounterB() override { return 0; }
    uint64_t getProviderCounterC() override { return 0; }
    uint64_t getProviderCounterD() override { return 0; }
    void enableMatchReceiverResolution() override { record("enableMatchReceiverResolution"); }
    void disableMatchReceiverResolution() override { record("disableMatchReceiverResolution"); }
    void enableMatchReceiverPhysicalDisplays() override { record("enableMatchReceiverPhysicalDisplays"); }
    void disableMatchReceiverPhysicalDisplays() override { record("disableMatchReceiverPhysicalDisplays"); }
    void suspendDisplayUpdates() override { record("suspendDisplayUpdates"); }
    void resumeDisplayUpdates() override { record("resumeDisplayUpdates"); }
    void setDisplayResolution(int, int, int, int) override {}
    void getDisplayResolution(int&, int&) override {}
    void requestDisplayResolution(int, int, int, int) override {}
    // Records the mode text as received, without checking that it names a known mode. The recorded
    // calls have no effect on the flags that the session reports, such as experienceModeSupported.
    void setExperienceMode(QString mode) override { record("setExperienceMode(" + mode.toStdString() + ")"); }
    void setMinimumImageQuality(int q) override { record("setMinimumImageQuality(" + std::to_string(q) + ")"); }
    void setMinimumUpdateRate(int r) override { record("setMinimumUpdateRate(" + std::to_string(r) + ")"); }
    void setDesiredBandwidth(int) override {}
    bool isCodecLossless() override { return lossless; }
    bool isExperienceModeSupported() override { return experienceModeSupported; }
    void pauseVideoStream() override {}
    void resumeVideoStream() override {}
    bool isResolutionChangedBySender() override { return false; }
    void setResolutionChangedBySender(bool) override {}
    void setSenderDisplaySize(int, int) override {}
    void senderDisplaySize(int&, int&) override {}
    int getDecoderThreadPoolSize() override { return 0; }
    void slotSetCodecQuality(int q) override { record("slotSetCodecQuality(" + std::to_string(q) + ")"); }
    void slotSetQualityBoost(bool on) override
    {
        record(std::string("slotSetQualityBoost(") + (on ? "true" : "false") + ")");
    }
    IceUtil::Handle<KvrCore::ReceiverSessionIce> getReceiverSessionIce() override { return nullptr; }
    void addVirtualChannelSession(std::unique_ptr<Receiver::VirtualChannelSession>) override {}
    void slotUpdateComplete() override {}
    void slotResolutionModified(int, int) override {}
    void slotGetUsernamePassword(bool&) override {}
    void slotGetUsernamePassword(bool&, std::string&, std::string&) override {}
    void slotGetNewPassword(std::string, bool&, std::string&, std::string&, std::string&) override {}
    void slotPasswordChangeRequired() override {}
    void slotPasswordChangeFailure() override {}
    void slotNewPasswordTooShort() override {}
    void slotOldPasswordInvalid() override {}
    void slotStatusAuthenticating() override {}
    void slotStatusAuthorizing() override {}
    void slotStatusAuthenticated() override {}
    void slotStatusAuthorized() override {}
    // The counter goes up before the signal is emitted, so a directly connected slot already sees
    // the new count. The emission happens on the caller's thread; wrap the call in
    // emitFromThread() to get it from another one.
    void triggerSignalUnableToConnect() override
    {
        ++unableToConnectCalls;
        Q_EMIT signalUnableToConnect(*this);
    }
    void triggerSignalTransportProtocolMismatch() override {}

    // With holdDeviceCalls set, the device sub-sessions' creation a connect
    // posts waits until runHeldDeviceCalls runs it on a thread of its own
    // (as the Sender-call thread would, once the Sender answers); otherwise
    // it runs at once.
    std::atomic<bool> holdDeviceCalls{false};
    // The kind of call is ignored: held jobs of all kinds share one queue and keep the order in
    // which they were posted.
    void postDeviceCall(DeviceCall, std::function<void()> job) override
    {
        // Runs the job on the caller's thread before returning, and before the lock below is
        // taken. Under the lock, a job that calls a recorded setter such as setUsbEnabled() would
        // deadlock, because record() locks the same non-recursive mutex.
        if (!holdDeviceCalls) {
            job();
            return;
        }
        std::lock_guard<std::mutex> lock(m_callsMutex);
        m_heldDeviceCalls.push_back(std::move(job));
    }
    // Returns how many jobs ran, so a test can check that something was really held. With two jobs
    // waiting it returns 2, and a second call straight after returns 0 unless new ones were
    // posted.
    size_t runHeldDeviceCalls()
    {
        std::vector<std::function<void()>> jobs;
        {
            // Swapping under the lock and running outside it leaves the jobs free to call recorded
            // setters or to post again. A job posted during the run while holdDeviceCalls is still
            // set lands in the emptied list and waits for the next call.
            std::lock_guard<std::mutex> lock(m_callsMutex);
            jobs.swap(m_heldDeviceCalls);
        }
        // The jobs run one after another on a single new thread, in posting order. Joining it
        // means their effects are complete when the caller goes on, and keeps the captured local
        // vector alive long enough.
        std::thread([&jobs] {
            for (const auto& job : jobs)
                job();
        }).join();
        return jobs.size();
    }

    QString authenticatorId;

private:
    // Locked because settings can arrive from the GUI thread, from an emission thread or from a
    // held device job.
    void record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_callsMutex);
        m_calls.push_back(call);
    }

    // Guarded by m_callsMutex, the same mutex that guards m_calls.
    std::vector<std::function<void()>> m_heldDeviceCalls;
    const int m_id;
    std::mutex m_hostMutex;
    mutable std::mutex m_callsMutex;
    std::vector<std::string> m_calls;
    std::shared_ptr<Statistics> m_statistics;
};

// A display window without any widget of its own: it remembers the view it was given but does not
// delete it, and turns calls into log lines. The public fields are the answers it gives when asked
// about size, activity or consent.
class FakeWindow : public Receiver::IDisplayViewWindow
{
public:
    explicit FakeWindow(CallLog& log, int index) : m_log(log), m_index(index) {}
    // Makes the deletion visible as, for example, "window0 deleted", along with the thread that
    // did it, so a test can check its place among other calls. From then on the pointer kept in
    // FakeWindowFactory::windows dangles.
    ~FakeWindow() override { m_log.add("window" + std::to_string(m_index) + " deleted"); }
    std::atomic<bool> active{false};
    bool confirm = true;
    int w = 640, h = 480;
    QString title;
    QWidget* view = nullptr;

    // Puts the window's number in front: index 1 and "show" give "window1 show". Tests match these
    // texts literally, so a change of wording here or in the callers breaks their checks.
    void note(const std::string& what) { m_log.add("window" + std::to_string(m_index) + " " + what); }
    void setDisplayView(QWidget* v) override { view = v; }
    QWidget* displayView() const override { return view; }
    void show() override { note("show"); }
    void hide() override { note("hide"); }
    void showNormal() override { note("showNormal"); }
    void showMinimized() override { note("showMinimized"); }
    void raise() override { note("raise"); }
    void activateWindow() override { note("activateWindow"); }
    bool isActiveWindow() const override { return active; }
    // The field holds the latest title, while the log keeps every title in turn.
    void setWindowTitle(const QString& t) override
    {
        title = t;
        note("title " + t.toStdString());
    }
    int width() const override { return w; }
    int height() const override { return h; }
    // The state the window reads from the session when told of a change.
    void slotLensModified(Receiver::IReceiverSession& s) override { note(s.isLensEnabled() ? "lens on" : "lens off"); }
    // Reads the session when the slot runs, not when the signal was emitted. If a test changes
    // lossless between emission and delivery, the line shows the newer state.
    void slotCodecChanged(Receiver::IReceiverSession& s) override
    {
        note(s.isCodecLossless() ? "codec lossless" : "codec lossy");
    }
    void slotDisconnected() override { note("slotDisconnected"); }
    void slotSetBandwidth(const QString& t) override { note("bandwidth " + t.toStdString()); }
    void slotSetNumUpdates(const QString& t) override { note("updates " + t.toStdString()); }
    void slotResolutionModified(int, int) override {}
    void slotQuasiMode(bool on) override { note(std::string("quasi ") + (on ? "on" : "off")); }
    void setSenderName(const QString& t) override { note("senderName " + t.toStdString()); }
    void setTransportIndicator(bool u) override { note(std::string("transport ") + (u ? "udp" : "tcp")); }
    void setLossIndicator(bool c) override { note(std::string("loss ") + (c ? "correcting" : "clean")); }
    void setMenubarEnabled(bool on) override { note(std::string("menubar ") + (on ? "on" : "off")); }
    // The toggles log the request alone. No on or off state is tracked, so a test has to count the
    // lines to know where a toggle would stand.
    void toggleMenubarEnabled() override { note("toggleMenubar"); }
    void toggleSettingsButton() override { note("toggleSettings"); }
    void setToggleButtonChecked(bool on) override { note(std::string("checked ") + (on ? "on" : "off")); }
    // The question is logged whichever answer follows. Set confirm to false to play a user who
    // refuses.
    bool confirmDisconnect() override
    {
        note("confirmDisconnect");
        return confirm;
    }
    void showGestureNotification(int id) override { note("gesture " + std::to_string(id)); }
    void showStickyGestureNotification(int id) override { note("sticky " + std::to_string(id)); }
    void hideStickyGestureNotification(int id) override { note("hideSticky " + std::to_string(id)); }
    void setBorders(bool on) override { note(std::string("borders ") + (on ? "on" : "off")); }
    void setBordersButtonEnabled(bool on) override { note(std::string("bordersButton ") + (on ? "on" : "off")); }
    void setSnapEnabled(bool on) override { note(std::string("snap ") + (on ? "on" : "off")); }
    void updateImageQuality(int q) override { note("quality " + std::to_string(q)); }
    void setQualitySliderEnabled(bool on) override { note(std::string("qualitySlider ") + (on ? "on" : "off")); }
    void startAnimations() override { note("startAnimations"); }

private:
    CallLog& m_log;
    const int m_index;
};

// Keeps the windows it made in order of creation, without owning them; deleting a window is up to
// whoever asked for it.
class FakeWindowFactory : public Receiver::IDisplayViewWindowFactory
{
public:
    explicit FakeWindowFactory(CallLog& log) : m_log(log) {}
    std::vector<FakeWindow*> windows;
    Receiver::IDisplayViewWindow* createDisplayViewWindow(Receiver::UIDirector*, Receiver::IControlPanel*) override
    {
        // The number is the list's size before the new window is appended, so the first is window0
        // and the second window1. Deleted windows stay in the list, so a number is not given out
        // twice.
        auto* window = new FakeWindow(m_log, static_cast<int>(windows.size()));
        windows.push_back(window);
        return window;
    }

private:
    CallLog& m_log;
};

// Logs what the director asks of the control panel, and also receives the status events sent to it
// through Qt's event system.
class FakeControlPanel : public Receiver::IControlPanel
{
public:
    explicit FakeControlPanel(CallLog& log) : m_log(log) {}
    // A member, so the pointer from widget() is valid exactly as long as this control panel
    // exists.
    QWidget panel;
    QWidget* widget() override { return &panel; }
    QSize minimumSize() const override { return QSize(300, 200); }
    void focusHostField() override { m_log.add("panel focusHostField"); }
    void setConnectingHost(const QString& h) override { m_log.add("panel connectingHost " + h.toStdString()); }
    void resetConnectButton() override { m_log.add("panel resetConnectButton"); }
    void setConnectedState() override { m_log.add("panel connectedState"); }
    void setDisconnectedState() override { m_log.add("panel disconnectedState"); }
    void setConnectAllEnabled(bool on) override { m_log.add(std::string("panel connectAll ") + (on ? "on" : "off")); }
    void setDisconnectAllEnabled(bool on) override
    {
        m_log.add(std::string("panel disconnectAll ") + (on ? "on" : "off"));
    }
    void enableTimeoutSettingsUi(bool on) override { m_log.add(std::string("panel timeouts ") + (on ? "on" : "off")); }
    void enableConnectOnReturn(bool on) override
    {
        m_log.add(std::string("panel connectOnReturn ") + (on ? "on" : "off"));
    }
    void fillUsbSenderList() override { m_log.add("panel fillUsbSenderList"); }
    // Uses a stream rather than std::to_string to get short numbers: 1.5, 30 and 2.0 give "panel
    // statistics 1.5 30 2", where std::to_string(1.5) would yield "1.500000". The stream's default
    // of six significant digits applies, so larger rates are rounded.
    void setConnectionStatistics(double rate, int updates, double ratio) override
    {
        std::ostringstream text;
        text << "panel statistics " << rate << " " << updates << " " << ratio;
        m_log.add(text.str());
    }
    void setNetworkLossStatistics(int a, int b, int c) override
    {
        m_log.add("panel loss " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
    }
    void showHotkeySettings() override { m_log.add("panel hotkeys"); }
    // The settings pages the property handlers drive.
    Receiver::RecordingSettingsPanel settings;
    // This panel is built without the CallLog, so its calls have to be checked on settings itself
    // and not through the shared log.
    Receiver::ISettingsPanel* settingsPanel() override { return &settings; }

protected:
    // Qt calls this when a custom event is delivered. For a posted event the line therefore
    // appears only after the event loop has run, and its thread is the one this object lives in,
    // not the one that posted. A test has to process events before it looks for a status line.
    void customEvent(QEvent* event) override
    {
        // The type check must come before the static_cast, which would otherwise misread any other
        // custom event. Such events are dropped without a log line.
        if (Receiver::TzStatusEvent::isA(event)) {
            auto* status = static_cast<Receiver::TzStatusEvent*>(event);
            // The text stands in quotes so that an empty status remains visible, and the busy
            // value follows as a number, as in: status "Connecting" 1.
            m_log.add("status \"" + status->text + "\" " + std::to_string(status->busy));
        }
    }

private:
    CallLog& m_log;
};

// Logs the calls that show, raise, lower or hide the window. The title is kept in a field and not
// logged, while size limit, content and minimize button are ignored.
class FakeMainWindow : public Receiver::IMainWindow
{
public:
    explicit FakeMainWindow(CallLog& log) : m_log(log) {}
    void setMaximumContentSize(const QSize&) override {}
    void setTitle(const QString& t) override { title = t; }
    void setContent(QWidget*) override {}
    void setMinimizeButtonShown(bool) override {}
    void showWindow() override { m_log.add("main showWindow"); }
    void showNormal() override { m_log.add("main showNormal"); }
    void raise() override { m_log.add("main raise"); }
    void activateWindow() override { m_log.add("main activateWindow"); }
    void lower() override { m_log.add("main lower"); }
    void hide() override { m_log.add("main hide"); }
    QString title;

private:
    CallLog& m_log;
};

// Writes nothing to the log. Once activateAndShow() was called, shown stays true until the test
// resets it.
class FakeSelector : public Receiver::IWindowSelector
{
public:
    void activateAndShow() override { shown = true; }
    bool shown = false;
};

// Makes the top-level doubles when the director asks for them and remembers the latest of each.
// The objects are handed out as raw pointers and are not deleted here.
class FakeUi : public Receiver::IDirectorUi
{
public:
    explicit FakeUi(CallLog& log) : m_log(log) {}
    FakeMainWindow* mainWindow = nullptr;
    FakeControlPanel* controlPanel = nullptr;
    // A QPointer turns null when the selector is deleted, which lets a test check that it is gone.
    // The two raw pointers above have no such effect and must not be used after their objects are
    // deleted.
    QPointer<FakeSelector> selector;
    bool answer = false;
    QString question;
    Receiver::IMainWindow* createMainWindow() override { return mainWindow = new FakeMainWindow(m_log); }
    Receiver::IControlPanel* createControlPanel(Receiver::UIDirector*, Receiver::IMainWindow*) override
    {
        return controlPanel = new FakeControlPanel(m_log);
    }
    // Returns at once with the prepared answer, which is false unless the test changes it. The
    // wording goes into question and the log gets a fixed word, so checks of the order do not
    // depend on the text shown to the user.
    bool askCloseQuestion(const QString& text) override
    {
        question = text;
        m_log.add("question");
        return answer;
    }
    Receiver::IWindowSelector* createWindowSelector(Receiver::UIDirector*, const std::vector<QWidget*>&) override
    {
        selector = new FakeSelector;
        return selector;
    }

private:
    CallLog& m_log;
};

// A command whose outcome is settled when it is created: dispatch() logs the text and then
// succeeds, or throws if an error text was given.
class FakeCommand : public Receiver::ICommand
{
public:
    FakeCommand(CallLog& log, std::string text, std::string error) : m_log(log), m_text(std::move(text)), m_error(std::move(error)) {}
    void dispatch() override
    {
        // Logged before the throw, so a failing command still appears in the log.
        m_log.add(m_text);
        // An empty error text means success. What is thrown is a std::string, which a handler for
        // std::exception does not catch; the caller needs one for the string type.
        if (!m_error.empty())
            throw m_error;
    }

private:
    CallLog& m_log;
    std::string m_text;
    std::string m_error;
};

class FakeCommands : public Receiver::IDirectorCommandFactory
{
public:
    explicit FakeCommands(CallLog& log) : m_log(log) {}
    // Copied into each connect command as it is created, so a change affects later commands and
    // not those already made.
    std::string connectError; // thrown as a text by the connect command's dispatch
    std::shared_ptr<Receiver::ICommand> createConnectCommand(Receiver::IReceiverSession& s, const std::string& host) override
    {
        // For session 2 and host "desk" the line will read "command2 connect desk". It is written
        // when the command is dispatched; creating one logs nothing.
        return std::make_shared<FakeCommand>(m_log, "command" + std::to_string(s.getSessionNumber()) + " connect " + host, connectError);
    }
    std::shared_ptr<Receiver::ICommand> createReconnectCommand(Receiver::IReceiverSession& s, const std::string& cookie) override
    {
        // The empty last argument, here and for disconnect, means that these commands do not fail
        // when dispatched.
        return std::make_shared<FakeCommand>(m_log, "command" + std::to_string(s.getSessionNumber()) + " reconnect " + cookie, "");
    }
    std::shared_ptr<Receiver::ICommand> createDisconnectCommand(Receiver::IReceiverSession& s, int reason) override
    {
        return std::make_shared<FakeCommand>(m_log, "command" + std::to_string(s.getSessionNumber()) + " disconnect " + std::to_string(reason), "");
    }

private:
    CallLog& m_log;
};

// Logs error reports instead of showing them. The callback gives a test a place to act while the
// director is still inside a synchronous report, as a user would while a dialog is open.
class FakeErrors : public Receiver::IErrorReporter
{
public:
    explicit FakeErrors(CallLog& log) : m_log(log) {}
    // Called for synchronous reports before they return (the user's answer).
    std::function<void(int)> onSynchronous;
    void reportError(int code, QWidget*, bool asynchronous) override
    {
        // Logged ahead of the callback, so whatever the callback triggers comes after the report
        // in the log.
        m_log.add("error " + std::to_string(code) + (asynchronous ? " async" : " sync"));
        if (!asynchronous && onSynchronous)
            onSynchronous(code);
    }
    // Logged as a synchronous report; whether its wait would end now is kept.
    void reportErrorUnless(int code, QWidget* parent, const std::function<bool()>& stopWaiting) override
    {
        // The predicate is asked once, before the report, and its answer is stored without
        // stopping the report. An empty predicate counts as false: a call without one followed by
        // a call whose predicate returns true leaves {false, true}.
        stoppedWaiting.push_back(stopWaiting && stopWaiting());
        reportError(code, parent, false);
    }
    std::vector<bool> stoppedWaiting;
    // A negative session id stands for no session and leaves the suffix out. Code 5 with text
    // "lost" gives "message 5 lost" for id -1 and "message 5 lost (session 0)" for id 0, which is
    // a valid session.
    void postMessage(int sessionId, int code, const std::string& text, QWidget*) override
    {
        m_log.add("message " + std::to_string(code) + " " + text +
                  (sessionId < 0 ? std::string() : " (session " + std::to_string(sessionId) + ")"));
    }

private:
    CallLog& m_log;
};

class FakeHandlers : public Receiver::IDirectorHandlers
{
public:
    explicit FakeHandlers(CallLog& log) : m_log(log) {}
    // Starting from a std::string makes the + signs join text instead of adding pointers. Both
    // arguments must be non-null, terminated strings.
    void applyValue(const char* handler, const char* key) override
    {
        m_log.add(std::string("value ") + handler + " " + key);
    }
    // The suffix tells whether the control is enabled, not whether it is locked: "lock x off"
    // means that the UI of handler x was disabled.
    void enableUi(const char* handler, bool enabled) override
    {
        m_log.add(std::string("lock ") + handler + (enabled ? " on" : " off"));
    }
    void bindPropertyHandlers() override { m_log.add("bind"); }
    void unbindPropertyHandlers() override { m_log.add("unbind"); }
    void applyDisplayViewWindowSettings(Receiver::IDisplayViewWindow*) override { m_log.add("windowSettings"); }

private:
    CallLog& m_log;
};

// Logs calls under the number of the session it was created for, and keeps a separate count of
// view-related calls that came from the wrong thread.
class FakeInputSystem : public Receiver::IInputSystem
{
public:
    FakeInputSystem(CallLog& log, int id) : m_log(log), m_id(id) {}
    bool canSend = true;
    // Calls that switch the view's controllers made off the GUI thread.
    std::atomic<int> offGuiThreadCalls{0};
    void note(const std::string& what) { m_log.add("input" + std::to_string(m_id) + " " + what); }
    // The log entry already carries the thread, but this counter survives CallLog::clear(). A
    // single check for 0 at the end thus covers the whole test.
    void noteOnView(const std::string& what)
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++offGuiThreadCalls;
        note(what);
    }
    void handleConnectionOk() override { noteOnView("ok"); }
    void handleConnectionWarning() override { noteOnView("warning"); }
    void handleDisconnected() override { noteOnView("disconnected"); }
    void reloadGestureMapping() override { noteOnView("gestures"); }
    void enterSetupMode() override { note("enterSetup"); }
    void leaveSetupMode() override { note("leaveSetup"); }
    void releaseHeldKeys() override { note("release"); }
    void restoreHeldKeys() override { note("restore"); }
    // The request is logged whether or not it succeeds; set canSend to false to play a session
    // that cannot take the keys.
    bool sendCtrlAltDel() override
    {
        note("ctrlAltDel");
        return canSend;
    }
    void enableKeyRepeat() override { note("keyRepeat on"); }
    void disableKeyRepeat() override { note("keyRepeat off"); }
    void enableSendFirstKey() override { note("sendFirstKey on"); }
    void disableSendFirstKey() override { note("sendFirstKey off"); }
    // The number comes before the text in the log line, the reverse of the parameter order, so id
    // 4 with text "Alt+F4" gives "addSequence 4 Alt+F4".
    void addSpecialKeySequence(const std::string& text, int id) override
    {
        note("addSequence " + std::to_string(id) + " " + text);
    }
    void removeSpecialKeySequence(int id) override { note("removeSequence " + std::to_string(id)); }

private:
    CallLog& m_log;
    const int m_id;
};

class FakeInputSystems : public Receiver::IInputSystems
{
public:
    explicit FakeInputSystems(CallLog& log) : m_log(log) {}
    // Shared ownership keeps an input system readable for the test after the director has let go
    // of it.
    std::map<int, std::shared_ptr<FakeInputSystem>> systems;
    AttachResult attachResult = AttachResult::Attached;
    std::size_t lastViewCount = 0;
    std::shared_ptr<Receiver::IInputSystem> createInputSystem(int id, QWidget*) override
    {
        // A second request with the same id replaces the map entry. The earlier object then lives
        // on only while someone else holds it, and both log under the same number.
        return systems[id] = std::make_shared<FakeInputSystem>(m_log, id);
    }
    // Only logged: the entry in systems stays, so a test can still look at what the input system
    // received.
    void removeTransportAdapter(int id) override { m_log.add("removeAdapter " + std::to_string(id)); }
    // The result is the same for all sessions until the test changes attachResult, and no device
    // session is really attached.
    AttachResult attachDeviceSessions(Receiver::IReceiverSession& s) override
    {
        m_log.add("attach " + std::to_string(s.getSessionNumber()));
        return attachResult;
    }
    // Keeps just the number of views from the latest call, and writes no log line.
    void setDisplayViews(const std::vector<QWidget*>& views) override { lastViewCount = views.size(); }
    void hideStickyGestureNotifications() override { m_log.add("hideStickyGestures"); }

private:
    CallLog& m_log;
};

// The director's handle on one session's audio. The number in the line is the session's, so
// "audio1 off" belongs to session 1.
class FakeAudio : public Receiver::IAudioSubSession
{
public:
    FakeAudio(CallLog& log, int id) : m_log(log), m_id(id) {}
    void setEnabled(bool on) override { m_log.add("audio" + std::to_string(m_id) + (on ? " on" : " off")); }
    void setStereo(bool on) override { m_log.add("audio" + std::to_string(m_id) + (on ? " stereo" : " mono")); }
    void setQuality(int q) override { m_log.add("audio" + std::to_string(m_id) + " quality " + std::to_string(q)); }

private:
    CallLog& m_log;
    const int m_id;
};

class FakeClipboard : public Receiver::IClipboardSubSession
{
public:
    FakeClipboard(CallLog& log, int id) : m_log(log), m_id(id) {}
    void setEnabled(bool on) override { m_log.add("clipboard" + std::to_string(m_id) + (on ? " on" : " off")); }
    // The filter is logged as received. An empty one leaves the line ending in a space, as in
    // "clipboard0 filter ", and a check for it has to include that space.
    void setFilter(const std::string& filter) override
    {
        m_log.add("clipboard" + std::to_string(m_id) + " filter " + filter);
    }

private:
    CallLog& m_log;
    const int m_id;
};

// Plays device support and its failures in three ways: the support queries answer from flags,
// keyboard/mouse and pen creation can return false, and the other creations can throw. The create
// methods do not look at the support flags, so a creation despite missing support shows up in the
// log.
class FakeDevices : public Receiver::IDeviceSubSessions
{
public:
    explicit FakeDevices(CallLog& log) : m_log(log) {}
    bool audioDevice = true, smartcard = true, usb = true, clipboard = true;
    bool keybdMouse = true, pen = true;
    // Thrown by the named create ("smartcard", "usb", "clipboard", "audio").
    std::string refuse;
    // Takes the same names as refuse but raises a ReceiverSessionException, so a test can tell how
    // the director treats the two failures.
    std::string failWithSessionError;
    bool isAudioOutputDeviceAvailable() override { return audioDevice; }
    bool isSmartcardSupported() override { return smartcard; }
    bool isUsbSupported() override { return usb; }
    bool isClipboardSupported() override { return clipboard; }
    void maybeThrow(const std::string& what);
    std::shared_ptr<Receiver::IAudioSubSession> createAudioSession(Receiver::IReceiverSession& s) override
    {
        // Logged before a possible throw, here and in the other create methods, so a failed
        // attempt is visible too.
        note("create audio", s);
        maybeThrow("audio");
        return std::make_shared<FakeAudio>(m_log, s.getSessionNumber());
    }
    // Does not consult refuse or failWithSessionError; failure is played by the returned flag, as
    // it is for the pen.
    bool createKeybdMouseSession(Receiver::IReceiverSession& s) override
    {
        note("create keybdMouse", s);
        return keybdMouse;
    }
    bool createPenSession(Receiver::IReceiverSession& s) override
    {
        note("create pen", s);
        return pen;
    }
    bool createSmartcardSession(Receiver::IReceiverSession& s) override
    {
        note("create smartcard", s);
        maybeThrow("smartcard");
        // Reached only if nothing was thrown, so this method reports failure by exception and not
        // by returning false.
        return true;
    }
    bool createUsbSession(Receiver::IReceiverSession& s) override
    {
        note("create usb", s);
        maybeThrow("usb");
        return true;
    }
    std::shared_ptr<Receiver::IClipboardSubSession> createClipboardSession(Receiver::IReceiverSession& s) override
    {
        note("create clipboard", s);
        maybeThrow("clipboard");
        return std::make_shared<FakeClipboard>(m_log, s.getSessionNumber());
    }

private:
    // Appends the session number: "create usb" for session 2 becomes "create usb 2".
    void note(const std::string& what, Receiver::IReceiverSession& s)
    {
        m_log.add(what + " " + std::to_string(s.getSessionNumber()));
    }
    CallLog& m_log;
};

// Supplies sessions and their views. The view calls are logged by session number, which idOf()
// finds again from the widget pointer.
class FakeSessionServices : public Receiver::ISessionServices
{
public:
    explicit FakeSessionServices(CallLog& log) : m_log(log) {}
    // The views belong to this object, so nothing else may delete one, not even a parent widget;
    // the map would keep the old pointer and delete it a second time. The sessions are not deleted
    // here, as they belong to the caller of createSession().
    ~FakeSessionServices() override
    {
        for (auto& view : views)
            delete view.second;
    }
    int nextId = 0;
    std::vector<ScriptedSession*> sessions;
    std::map<int, QWidget*> views;
    std::atomic<bool> initialConnect{true};
    std::atomic<bool> lossless{false};
    Receiver::IReceiverSession* createSession() override
    {
        // Sessions are numbered from 0 in order of creation, which makes the number equal to the
        // index in sessions as long as a test leaves nextId alone.
        auto* session = new ScriptedSession(nextId++);
        sessions.push_back(session);
        return session;
    }
    QWidget* displayView(Receiver::IReceiverSession& s) override
    {
        // operator[] inserts a null pointer for a new session number, and the reference lets the
        // lines below fill that entry in place. Later calls for the same session return the same
        // widget.
        QWidget*& view = views[s.getSessionNumber()];
        if (!view)
            view = new QWidget;
        return view;
    }
    void connectViewSignals(Receiver::IReceiverSession&, QWidget*) override {}
    bool isInitialConnect(Receiver::IReceiverSession&) override { return initialConnect; }
    // Answers from this object's own flag for all sessions. It is separate from
    // ScriptedSession::lossless, so a test that needs both to agree has to set both.
    bool isCodecLossless(Receiver::IReceiverSession&) override { return lossless; }
    void viewConnected(QWidget* v) override { m_log.add("view connected " + idOf(v)); }
    void viewDisconnected(QWidget* v) override { m_log.add("view disconnected " + idOf(v)); }
    // The color is written in hexadecimal without a 0x prefix or leading zeros: 0xff8800 on the
    // view of session 0 gives "view color 0 ff8800", while 0x00ff00 ends in "ff00".
    void setViewConnectionWarningColor(QWidget* v, unsigned color) override
    {
        std::ostringstream text;
        text << "view color " << idOf(v) << " " << std::hex << color;
        m_log.add(text.str());
    }
    void setViewSetupModeHighlight(QWidget* v, bool on) override
    {
        m_log.add("view highlight " + idOf(v) + (on ? " on" : " off"));
    }
    void setViewGameModeEnabled(QWidget* v, bool enabled) override
    {
        m_log.add("view game mode setting " + idOf(v) + (enabled ? " on" : " off"));
    }
    void setViewColorizerEnabled(QWidget* v, bool enabled) override
    {
        m_log.add("view colorizer " + idOf(v) + (enabled ? " on" : " off"));
    }

private:
    // Searches the map by value, since the callers have just the widget. A widget that did not
    // come from displayView() gives "?", so the call is still logged and the mismatch shows in the
    // text.
    std::string idOf(QWidget* v)
    {
        for (auto& entry : views)
            if (entry.second == v)
                return std::to_string(entry.first);
        return "?";
    }
    CallLog& m_log;
};

// Answers credential prompts at once from its fields. As nothing waits, the predicates passed to
// the prompts are not called.
class FakePrompts : public Receiver::ICredentialPrompts
{
public:
    explicit FakePrompts(CallLog& log) : m_log(log) {}
    bool accept = true;
    std::string user = "typed-user";
    std::string password = "typed-password";
    std::string newPassword = "new-secret";
    void promptUserDomainPassword(const QString& host, bool& result, std::string& username, std::string& pw,
                                  const std::function<bool()>&) override
    {
        m_log.add("prompt " + host.toStdString());
        // A declined prompt sets result to false and clears both outputs, so whatever the caller
        // had in them before is gone.
        result = accept;
        username = accept ? user : "";
        pw = accept ? password : "";
    }
    void promptNewPassword(const QString& text, const std::string& username, bool& result, std::string& oldPassword,
                           std::string& np, QWidget*, const std::function<bool()>&) override
    {
        // Logged before any output is written, so the line shows the old password as the caller
        // passed it in. That argument is then left unchanged.
        m_log.add("newPassword " + text.toStdString() + " " + username + " " + oldPassword);
        // The new password is filled in even when accept is false, so a caller has to go by result
        // and not by whether the text is empty.
        result = accept;
        np = newPassword;
    }

private:
    CallLog& m_log;
};

// Reports the two loss figures from its fields and zero for the other numbers. The different start
// values, 7 and 2, let a test notice if the two were swapped.
class FakeUdpProvider : public Utilities::IKeloUdpStatisticsProvider
{
public:
    uint16_t without = 7, with = 2;
    std::atomic<int> logged{0};
    uint16_t getNetworkLossWithoutKeloUdp() override { return without; }
    uint16_t getNetworkLossWithKeloUdp() override { return with; }
    uint32_t getRoundTripTime() override { return 0; }
    uint32_t getPacketsSent() override { return 0; }
    uint64_t getBytesSent() override { return 0; }
    uint32_t getPacketsReceived() override { return 0; }
    uint64_t getBytesReceived() override { return 0; }
    uint16_t getThroughputPackets() override { return 0; }
    uint32_t getThroughputBytes() override { return 0; }
    uint32_t getEgressRxPackets() override { return 0; }
    uint64_t getEgressRxBytes() override { return 0; }
    uint32_t getIngressTxPackets() override { return 0; }
    uint64_t getIngressTxBytes() override { return 0; }
    uint32_t getRoundTripTimeJitter() override { return 0; }
    uint16_t getBurstLoss() override { return 0; }
    uint32_t getRetransmittedPackets() override { return 0; }
    uint32_t getRedundantPackets() override { return 0; }
    uint32_t getRecoveredPackets() override { return 0; }
    void clearStats() override {}
    void logBasicStats() override {}
    void logAdvancedStats() override {}
    // The one logging call that is counted; the basic and advanced variants leave no trace.
    void logAllStats() override { ++logged; }
};

// Counts requests to stop or exit without acting on them. stop() does not change stopRequested, so
// a test sets that flag itself to play an application that is shutting down.
class FakeApplication : public Receiver::IReceiverApplication
{
public:
    // Counters rather than flags, so a test can check that a request was made exactly once.
    std::atomic<int> stops{0};
    std::atomic<int> exits{0};
    std::atomic<bool> stopRequested{false};
    int main(int&, char**, const Ice::InitializationData&) override { return 0; }
    int run(int&, char**) override { return 0; }
    Receiver::IUiDirector* getUiDirector() override { return nullptr; }
    void stop() override { ++stops; }
    bool isStopRequested() const override { return stopRequested; }
    void exit() override { ++exits; }
};

// The name must match exactly: with refuse set to "usb", the audio creation goes through and the
// USB one throws. With neither field set nothing is thrown. The function has to be inline because
// it is defined outside its class in a header that several source files may include.
inline void FakeDevices::maybeThrow(const std::string& what)
{
    // Checked first, so if both fields name the same device, the authorization error is the one
    // thrown.
    if (refuse == what)
        throw KvrCore::SessionAuthorizeException();
    if (failWithSessionError == what)
        throw KvrCore::ReceiverSessionException("refused by the Sender");
}

} // namespace DirectorTest
