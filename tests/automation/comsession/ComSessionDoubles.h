#pragma once
// Doubles around the component session objects: a receiver session whose
// state the test sets and whose notifications it raises from a thread of the
// session's own, a director that makes such sessions and notes what it is
// asked (with the calling thread), and a client's event sink that records its
// calls and answers prompts as told.
#include "app/IAutomationDirector.h"
#include "automation/CoQxreceiverTypeInfo.h"
#include "session/IReceiverSession.h"
#include "session/ReceiverSessionIce.h"
#include "session/VirtualChannelSession.h"
#include "support/Gate.h"
#include "support/Journal.h"

#include <QApplication>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace QxComSessionTest {

class ScriptedAutomationSession : public Receiver::IReceiverSession
{
public:
    explicit ScriptedAutomationSession(QxTest::Journal& journal, std::atomic<bool>* deleted = nullptr)
        : m_journal(journal), m_deleted(deleted)
    {
    }
    ~ScriptedAutomationSession() override
    {
        if (m_deleted)
            m_deleted->store(true);
    }

    // Runs the notification on a new thread and waits until it has returned.
    void raiseFromThread(const std::function<void(ScriptedAutomationSession&)>& raise)
    {
        std::thread thread([&] { raise(*this); });
        thread.join();
    }

    std::atomic<bool> connected{false};
    std::atomic<bool> dialogsShown{true};
    std::atomic<bool> eventHandler{false};
    std::atomic<int> width{0};
    std::atomic<int> height{0};
    std::atomic<int> x{0};
    std::atomic<int> y{0};
    // Thrown by setDisplayResolution when set.
    std::function<void()> resolutionFailure;

    int disconnect(Receiver::EmbeddedDisconnectReason reason) override
    {
        m_journal.add("disconnect(" + std::to_string(static_cast<int>(reason)) + ")");
        connected = false;
        return 0;
    }
    bool isConnected() override { return connected; }
    void showAuthenticationDialogs() override { dialogsShown = true; }
    void hideAuthenticationDialogs() override { dialogsShown = false; }
    bool areAuthenticationDialogsShown() override { return dialogsShown; }
    void setEventHandlerInstalled() override { eventHandler = true; }
    void clearEventHandlerInstalled() override
    {
        eventHandler = false;
        m_journal.add("clearEventHandlerInstalled");
    }
    bool isEventHandlerInstalled() override { return eventHandler; }
    void setDisplayResolution(int atX, int atY, int w, int h) override
    {
        m_journal.add("setDisplayResolution(" + std::to_string(atX) + "," + std::to_string(atY) + "," +
                      std::to_string(w) + "," + std::to_string(h) + ")");
        if (resolutionFailure)
            resolutionFailure();
    }
    void getDisplayResolution(int& w, int& h) override
    {
        if (width > 0) {
            w = width;
            h = height;
        }
    }
    int displayX() override { return x; }
    int displayY() override { return y; }

    // The rest does nothing.
    void connect(std::string, int) override {}
    int reconnect(std::string) override { return 0; }
    bool isConnecting() override { return false; }
    bool isConnectionPending() override { return false; }
    bool isConnectionAlive() override { return connected; }
    int getConnectionStatus() override { return 0; }
    int getSessionNumber() override { return 1; }
    QString getHostName() override { return QString(); }
    const std::string& getHost() override { return m_host; }
    QString getSenderName() override { return QString(); }
    Receiver::IProxyContainer* getProxyContainer() override { return nullptr; }
    std::shared_ptr<Receiver::AuthenticationRunner> getAuthenticationProvider() override { return nullptr; }
    bool isMediaStreamConnection() override { return false; }
    void disableMediaStream() override {}
    bool isUdpTransport() override { return false; }
    void setAuthenticatorId(QString) override {}
    std::shared_ptr<Utilities::IConnectionStatisticsProvider> getConnectionStatisticsProvider() override
    {
        return nullptr;
    }
    uint64_t getSessionCounterA() override { return 0; }
    uint64_t getSessionCounterB() override { return 0; }
    uint64_t getProviderCounterC() override { return 0; }
    uint64_t getProviderCounterD() override { return 0; }
    bool hasReconnectCookie() override { return false; }
    void setReconnectCookie(std::string) override {}
    void setErrorTimeout(int) override {}
    void setWarningTimeout(int) override {}
    void markSyncPulse() override {}
    void startImageUpdates() override {}
    void stopImageUpdates() override {}
    void decrementOutstandingImageRequests() override {}
    void setMaxImageUpdateRequests(int) override {}
    void enableLens() override {}
    void disableLens() override {}
    bool isLensEnabled() override { return false; }
    std::vector<Sender::IIceLensRect> getLensRegions() override { return {}; }
    void setLensRegions(const std::vector<Sender::IIceLensRect>&) override {}
    Sender::IIceLensRect getLensBounds() override { return Sender::IIceLensRect(); }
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
    void setUsbEnabled(bool) override {}
    void requestPamResponse(const Receiver::PamMessage&, std::string*) override {}
    void enableMatchReceiverResolution() override {}
    void disableMatchReceiverResolution() override {}
    void enableMatchReceiverPhysicalDisplays() override {}
    void disableMatchReceiverPhysicalDisplays() override {}
    void suspendDisplayUpdates() override {}
    void resumeDisplayUpdates() override {}
    void setExperienceMode(QString) override {}
    void setMinimumImageQuality(int) override {}
    void setMinimumUpdateRate(int) override {}
    void setDesiredBandwidth(int) override {}
    bool isCodecLossless() override { return false; }
    bool isExperienceModeSupported() override { return false; }
    void pauseVideoStream() override {}
    void resumeVideoStream() override {}
    bool isResolutionChangedBySender() override { return false; }
    void setResolutionChangedBySender(bool) override {}
    void setSenderDisplaySize(int, int) override {}
    int getDecoderThreadPoolSize() override { return 0; }
    IceUtil::Handle<KvrCore::ReceiverSessionIce> getReceiverSessionIce() override { return nullptr; }
    void addVirtualChannelSession(std::unique_ptr<Receiver::VirtualChannelSession>) override {}
    void slotSetCodecQuality(int) override {}
    void slotSetQualityBoost(bool) override {}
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
    void triggerSignalUnableToConnect() override {}
    void triggerSignalTransportProtocolMismatch() override {}

private:
    QxTest::Journal& m_journal;
    std::atomic<bool>* m_deleted;
    std::string m_host;
};

// Makes one scripted session per request and notes each call, and whether it
// ran on the GUI thread.
class SessionDirector : public Receiver::IAutomationDirector
{
public:
    explicit SessionDirector(QxTest::Journal& journal) : m_journal(journal) {}

    Receiver::IReceiverSession* createSession() override
    {
        record("createSession");
        last = new ScriptedAutomationSession(m_journal, &lastDeleted);
        return last;
    }
    void connectToSender(Receiver::IReceiverSession*, const std::string& address) override
    {
        record("connectToSender " + address);
        if (connectFailure)
            connectFailure();
    }
    void destroySession(Receiver::IReceiverSession*) override { record("destroySession"); }
    void showControlPanel() override {}
    void hideControlPanel() override {}
    void showErrorDialogs() override {}
    void hideErrorDialogs() override {}

    ScriptedAutomationSession* last = nullptr;
    std::atomic<bool> lastDeleted{false};
    std::atomic<bool> offGuiThread{false};
    // Thrown by connectToSender when set.
    std::function<void()> connectFailure;

private:
    void record(const std::string& call)
    {
        if (QThread::currentThread() != qApp->thread())
            offGuiThread = true;
        m_journal.add(call);
    }

    QxTest::Journal& m_journal;
};

// A client's event sink; lives on the test's stack, so its count only tells
// who still holds it.
class RecordingSessionEvents : public ICoQxreceiverSessionEvents
{
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ICoQxreceiverSessionEvents) {
            *object = static_cast<ICoQxreceiverSessionEvents*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++references); }
    ULONG Release() override { return static_cast<ULONG>(--references); }

    HRESULT OnConnecting() override { return note("OnConnecting"); }
    HRESULT OnConnectFailed(ConnectFailedReason reason) override
    {
        return note("OnConnectFailed(" + std::to_string(static_cast<int>(reason)) + ")");
    }
    HRESULT OnConnected() override { return note("OnConnected"); }
    HRESULT OnAuthenticating() override { return note("OnAuthenticating"); }
    HRESULT OnAuthenticated() override { return note("OnAuthenticated"); }
    HRESULT OnAuthorizing() override { return note("OnAuthorizing"); }
    HRESULT OnAuthorized() override { return note("OnAuthorized"); }
    HRESULT OnDisconnect(SessionDisconnectReason reason) override
    {
        return note("OnDisconnect(" + std::to_string(static_cast<int>(reason)) + ")");
    }
    HRESULT OnConnectionOk() override { return note("OnConnectionOk"); }
    HRESULT OnConnectionWarning() override { return note("OnConnectionWarning"); }
    HRESULT OnPromptUsernamePassword(LONG* ok, BSTR* userName, BSTR* password) override
    {
        const HRESULT result = note("OnPromptUsernamePassword");
        *ok = answerOk;
        *userName = Platform::bstrFromUtf8(answerUser);
        *password = Platform::bstrFromUtf8(answerPassword);
        return result;
    }
    HRESULT OnPromptPamResponse(PamPromptStyle style, BSTR message, BSTR* response) override
    {
        const HRESULT result = note("OnPromptPamResponse(" + std::to_string(static_cast<int>(style)) + "," +
                                    Platform::bstrToUtf8(message) + ")");
        *response = Platform::bstrFromUtf8(answerResponse);
        return result;
    }

    std::vector<std::string> calls() const { return journal.entries(); }
    std::size_t count() const { return journal.entries().size(); }

    std::atomic<LONG> references{0};
    QxTest::Journal journal;
    // What every call returns, and the prompts' answers.
    std::atomic<HRESULT> result{S_OK};
    LONG answerOk = 1;
    std::string answerUser;
    std::string answerPassword;
    std::string answerResponse;
    // When set, every call waits at the gate after noting itself (the
    // started gate opens once the first call is in).
    std::shared_ptr<QxTest::Gate> hold;
    QxTest::Gate started;
    std::atomic<bool> calledOnGuiThread{false};

private:
    HRESULT note(const std::string& call)
    {
        if (QThread::currentThread() == qApp->thread())
            calledOnGuiThread = true;
        journal.add(call);
        started.open();
        if (hold)
            hold->wait();
        return result;
    }
};

} // namespace QxComSessionTest
