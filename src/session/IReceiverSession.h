#pragma once
// The receiver's side of one connection to a Sender, as the rest of the
// receiver sees it: operations, Qt signals for Qt listeners, and notification
// members (KvrUtils::CSignal) for listeners outside Qt. Each milestone is
// reported first as a Qt signal, then through its notification member.
//
// Qt signals are emitted on the thread that reaches the milestone (GUI
// thread, authentication thread or status thread): listeners that touch
// widgets connect queued. Prompt signals carry references that the listener
// fills in before the emission returns.
#include "app/SenderCallCut.h"
#include "core/CSignal.h"
#include "session/EmbeddedDisconnectReason.h"
#include "session/IVirtualChannelHost.h"
#include "session/VirtualChannelSessionIntf.h"

#include <Receiver/IReceiverIntf.h>
#include <Sender/IIceSenderLens.h>

#include <Ice/AsyncResultF.h>

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

#include <memory>
#include <string>
#include <vector>

namespace Utilities {
class IConnectionStatisticsProvider;
}

namespace Receiver {

class AudioSession;
class AuthenticationRunner;
class ClipboardSession;
class KeybdMouseSession;
class PenSession;
class SmartcardSession;
class UsbSession;
class IProxyContainer;
class SessionCallGate;
class VirtualChannelOpener;
class VirtualChannelSession;

class IReceiverSession : public QObject, public IVirtualChannelHost
{
    Q_OBJECT
public:
    explicit IReceiverSession(QObject* parent = nullptr);
    ~IReceiverSession() override;

    // The only way the session's call-back servant reaches the session: the
    // servant keeps the gate, never the session. The concrete session closes
    // it, first thing in its own destructor (waiting for the calls inside),
    // before any of its parts goes; this base never does: by the time its
    // destructor runs, the parts a call would reach are gone.
    std::shared_ptr<SessionCallGate> callGate() const { return m_callGate; }

    // Ends the session's work off the GUI thread before its display window
    // and view go (on the GUI thread, by whoever deletes them): closes the
    // call gate, waiting for the servant's calls inside, and ends the
    // session's threads and connection. From then on nothing but the GUI
    // thread reaches the session, and through it a window or view; the
    // session is only destroyed after it. Calling it again does nothing new.
    virtual void retire();

    // Notification members, in this order.
    KvrUtils::CSignal<> m_onConnecting;
    KvrUtils::CSignal<> m_onConnected;
    KvrUtils::CSignal<> m_onReconnect;
    KvrUtils::CSignal<> m_onReconnected;
    KvrUtils::CSignal<> m_onUnableToConnect;
    KvrUtils::CSignal<EmbeddedDisconnectReason> m_onDisconnected;
    KvrUtils::CSignal<> m_onAuthenticating;
    KvrUtils::CSignal<> m_onAuthenticated;
    KvrUtils::CSignal<> m_onNotAuthenticated;
    KvrUtils::CSignal<> m_onAuthorizing;
    KvrUtils::CSignal<> m_onAuthorized;
    KvrUtils::CSignal<> m_onNotAuthorized;
    KvrUtils::CSignal<> m_onVantorConsoleEnabled;
    KvrUtils::CSignal<> m_onDnsLookupFailed;
    KvrUtils::CSignal<> m_onConnectTimeout;
    KvrUtils::CSignal<> m_onConnectionOk;
    KvrUtils::CSignal<> m_onConnectionWarning;
    KvrUtils::CSignal<> m_onConnectionError;
    KvrUtils::CSignal<> m_onTransportProtocolMismatch;
    KvrUtils::CSignal<const PamMessage&, std::string*> m_onGetPamResponse;
    KvrUtils::CSignal<bool*, std::string*, std::string*> m_onGetUsernamePassword;
    // The channel's id (its device session's id), then its type.
    KvrUtils::CSignal<std::string*, std::string*> m_onVirtualChannelCreated;
    // The channel's id.
    KvrUtils::CSignal<std::string*> m_onVirtualChannelDestroyed;

    // Connection
    virtual void connect(std::string host, int port) = 0;
    virtual int disconnect(EmbeddedDisconnectReason reason) = 0;
    virtual int reconnect(std::string cookie) = 0;
    virtual bool isConnected() = 0;
    virtual bool isConnecting() = 0;
    virtual bool isConnectionPending() = 0;
    virtual bool isConnectionAlive() = 0;
    virtual int getConnectionStatus() = 0;
    virtual int getSessionNumber() = 0;
    virtual QString getHostName() = 0;
    virtual const std::string& getHost() = 0;
    virtual QString getSenderName() = 0;
    virtual IProxyContainer* getProxyContainer() = 0;
    virtual std::shared_ptr<AuthenticationRunner> getAuthenticationProvider() = 0;
    // Whether the authentication under way was cancelled (the session's
    // cancel, which its retirement makes): a credential prompt that it waits
    // on gives up then. Any thread.
    bool isAuthenticationCancelled();
    virtual bool isMediaStreamConnection() = 0;
    virtual void disableMediaStream() = 0;
    // The cut of the calls that tell the Sender, at a disconnect, that the
    // streams end (the media control makes them off the caller's thread):
    // they outlast the disconnect, and the session's retirement cuts them.
    // None by default: they wait as Ice lets them.
    virtual SenderCallCut streamEndCut();
    virtual bool isUdpTransport() = 0;
    virtual void setAuthenticatorId(QString id) = 0;
    virtual std::shared_ptr<Utilities::IConnectionStatisticsProvider> getConnectionStatisticsProvider() = 0;
    // Totals for the status display: bytes received and sent (the
    // provider's, plus the device-factory servant's while there is one),
    // frames, and uncompressed image bytes.
    virtual uint64_t getSessionCounterA() = 0;
    virtual uint64_t getSessionCounterB() = 0;
    virtual uint64_t getProviderCounterC() = 0;
    virtual uint64_t getProviderCounterD() = 0;
    virtual bool hasReconnectCookie() = 0;
    virtual void setReconnectCookie(std::string cookie) = 0;
    virtual void showAuthenticationDialogs() = 0;
    virtual void hideAuthenticationDialogs() = 0;
    virtual bool areAuthenticationDialogsShown() = 0;
    virtual void setEventHandlerInstalled() = 0;
    virtual void clearEventHandlerInstalled() = 0;
    virtual bool isEventHandlerInstalled() = 0;

    // Pulses and time-outs
    virtual void setErrorTimeout(int milliseconds) = 0;
    virtual void setWarningTimeout(int milliseconds) = 0;
    virtual void markSyncPulse() = 0;

    // Legacy image updates
    virtual void startImageUpdates() = 0;
    virtual void stopImageUpdates() = 0;
    // Whether legacy image updates run: only then does the display report
    // the end of its paint after each update (the Sender's pace).
    virtual bool imageUpdatesRunning() const = 0;
    virtual void decrementOutstandingImageRequests() = 0;
    // Asks the Sender whether it prefetches images and, if so, allows count
    // requests outstanding; returns at once, the answer counts once it came.
    virtual void setMaxImageUpdateRequests(int count) = 0;

    // Lens
    virtual void enableLens() = 0;
    virtual void disableLens() = 0;
    virtual bool isLensEnabled() = 0;
    virtual std::vector<Sender::IIceLensRect> getLensRegions() = 0;
    virtual void setLensRegions(const std::vector<Sender::IIceLensRect>& regions) = 0;
    virtual Sender::IIceLensRect getLensBounds() = 0;

    // Virtual channels and device sub-sessions. createVirtualChannelSession
    // (and createSharedVirtualChannelSession) opens a channel with the
    // opener below and takes it over as adoptVirtualChannel does: the
    // caller's thread waits for the Sender, so it must never be the GUI
    // thread (a plug-in's channel goes through virtualChannelOpener). A
    // disconnect or the session's end cuts the wait (the creation throws
    // Ice::InvocationCanceledException); null while not connected, or when
    // the session disconnected or connected anew meanwhile.
    virtual VirtualChannelSession* createVirtualChannelSession(const std::string& type) = 0;
    virtual VirtualChannelSession* getVirtualChannelSession(const std::string& sessionId) = 0;
    virtual std::vector<VirtualChannelSession*> getVirtualChannelSessions() = 0;
    // The same, shared: a channel session stays alive while its holder uses
    // it, also when the session ends its channels meanwhile on another
    // thread. By default they share nothing (the pointers above, unowned).
    virtual std::shared_ptr<VirtualChannelSession> createSharedVirtualChannelSession(const std::string& type);
    virtual std::shared_ptr<VirtualChannelSession> shareVirtualChannelSession(const std::string& sessionId);
    virtual std::vector<std::shared_ptr<VirtualChannelSession>> shareVirtualChannelSessions();
    // A plug-in's channel, opened without the GUI thread waiting for the
    // Sender (see VirtualChannelOpener). GUI thread: the opener, null while
    // not connected (by default always null).
    virtual std::shared_ptr<VirtualChannelOpener> virtualChannelOpener();
    // GUI thread: takes over a channel the opener opened and returns its
    // handle, without asking the Sender; null, and the channel not taken,
    // when the session disconnected or connected anew since the opener was
    // taken (the caller then discards the channel with the opener).
    virtual std::shared_ptr<VirtualChannelSession>
    adoptVirtualChannel(VirtualChannelOpener& opener, const KvrCore::VirtualChannelSessionIntfPtr& channel);
    virtual int destroyDeviceSessions() = 0;
    // The device sub-sessions' calls to the Sender (their creation at a
    // connect) as jobs on a session thread: in the order posted, at most one
    // waiting of each kind (the latest), none run after a disconnect or the
    // session's end cut them, and the cut fails the call a job waits for.
    // The GUI thread only posts. By default the job runs at once on the
    // caller's thread.
    enum class DeviceCall
    {
        Create,
    };
    virtual void postDeviceCall(DeviceCall kind, std::function<void()> job);
    // Device sub-sessions: built only while connected (null otherwise); a
    // new one replaces and deletes the previous holder of its class.
    virtual AudioSession* createAudioSession() = 0;
    virtual UsbSession* createUsbSession() = 0;
    virtual void destroyUsbSession() = 0;
    virtual KeybdMouseSession* createKeybdMouseSession() = 0;
    virtual KeybdMouseSession* getKeybdMouseSession() = 0;
    virtual PenSession* createPenSession() = 0;
    virtual PenSession* getPenSession() = 0;
    virtual SmartcardSession* createSmartcardSession() = 0;
    virtual SmartcardSession* getSmartcardSession() = 0;
    virtual ClipboardSession* createClipboardSession() = 0;
    virtual ClipboardSession* getClipboardSession() = 0;
    // Runs use on the holder while it is still the session's own (the one
    // the create above gave), under the lock its removal takes, so that it
    // does not go meanwhile; false, and use not run, once a disconnect, the
    // session's end or a new holder has removed it. use must not wait for a
    // peer. By default the holder is never there.
    virtual bool useAudioSession(const AudioSession* holder, const std::function<void(AudioSession&)>& use);
    virtual bool useClipboardSession(const ClipboardSession* holder,
                                     const std::function<void(ClipboardSession&)>& use);
    virtual void setUsbEnabled(bool on) = 0;
    // A two-way call of a device sub-session that a GUI action asks of the
    // Sender, made on a session thread like the display tunings: in the
    // order asked, at most one waiting of each kind (the latest), and a
    // disconnect or the session's end cancels it. begin starts the call
    // asynchronously (null: nothing to call, the answer is false), end
    // waits for its answer; answered then gets that answer on the GUI
    // thread, unless a cut came meanwhile. By default all three run at once on the caller's thread.
    enum class DeviceQuestion
    {
        MouseSync,
    };
    virtual void askDevice(DeviceQuestion kind, std::function<Ice::AsyncResultPtr()> begin,
                           std::function<bool(const Ice::AsyncResultPtr&)> end,
                           std::function<void(bool answer)> answered);

    virtual void requestPamResponse(const PamMessage& message, std::string* response) = 0;
    // Runs the job on the session's one PAM worker, never on an Ice thread;
    // false when it was refused (not run). The session joins the worker
    // before it ends, so a job may use the session; a cancelled job only
    // answers its caller.
    virtual bool postPamJob(std::function<void(bool cancelled)> job)
    {
        (void)job;
        return false;
    }

    // The Sender's display, codec and experience. Each acts on the Sender
    // through the session's proxies, logs what fails and raises nothing,
    // except setDisplayResolution (the Sender's
    // DisplayResolutionNotSupportedException and
    // DisplayResolutionNotAuthorizedException, as documented there) and
    // getDisplayResolution (failures other than Ice's); either raises
    // Ice::InvocationCanceledException when the session's cut (a disconnect,
    // the retirement) ends its call, which it never waits for beyond that.
    virtual void enableMatchReceiverResolution() = 0;
    virtual void disableMatchReceiverResolution() = 0;
    virtual void enableMatchReceiverPhysicalDisplays() = 0;
    virtual void disableMatchReceiverPhysicalDisplays() = 0;
    // Full-screen image updates: while suspended, the display model tells
    // the view of a change only once per image update, not per written
    // region.
    virtual void suspendDisplayUpdates() = 0;
    virtual void resumeDisplayUpdates() = 0;
    // With matching of physical displays on, the local displays wholly
    // inside the rectangle become the Sender's displays; otherwise (or when
    // the Sender cannot lay them out) the Sender takes width x height.
    virtual void setDisplayResolution(int x, int y, int width, int height) = 0;
    // Leaves both unchanged when the Sender cannot be asked.
    virtual void getDisplayResolution(int& width, int& height) = 0;
    // The display view's request (IDisplayViewSession::requestDisplayResolution):
    // setDisplayResolution, the wait for the Sender's resolution change and
    // getDisplayResolution, made off the calling thread; the answer goes to
    // the display view on the GUI thread.
    virtual void requestDisplayResolution(int x, int y, int width, int height) = 0;
    // Where the session's display window stands on the local desktop: the
    // first two arguments of a resolution change asked for from outside the
    // view (any thread). 0 by default.
    virtual int displayX();
    virtual int displayY();
    // "FixedImageQuality", "AdjustImageQuality" or "AdjustBandwidth".
    virtual void setExperienceMode(QString mode) = 0;
    virtual void setMinimumImageQuality(int quality) = 0;
    virtual void setMinimumUpdateRate(int rate) = 0;
    virtual void setDesiredBandwidth(int bandwidth) = 0;
    virtual bool isCodecLossless() = 0;
    // The display tunings above, the codec's quality and boost and the
    // pausing and resuming of the streams return at once: the Sender hears
    // them later, the last of each in the order asked.
    // Whether the last setExperienceMode reached the Sender
    // (signalExperienceModeSupportChanged when that changes).
    virtual bool isExperienceModeSupported() = 0;
    virtual void pauseVideoStream() = 0;
    virtual void resumeVideoStream() = 0;
    virtual bool isResolutionChangedBySender() = 0;
    virtual void setResolutionChangedBySender(bool changed) = 0;
    // The Sender reported its display's new size (any thread).
    virtual void setSenderDisplaySize(int width, int height) = 0;
    // The size the Sender last announced (0 x 0 before any), asking it
    // nothing (any thread).
    virtual void senderDisplaySize(int& width, int& height) = 0;
    // Threads of the legacy image decoder ("Decoder.ThreadPoolSize"; 0: one
    // per processor).
    virtual int getDecoderThreadPoolSize() = 0;

public Q_SLOTS:
    virtual void slotSetCodecQuality(int quality) = 0;
    virtual void slotSetQualityBoost(bool isBoostEnabled) = 0;
    virtual void slotUpdateComplete() = 0;
    virtual void slotResolutionModified(int width, int height) = 0;
    virtual void slotGetUsernamePassword(bool& result) = 0;
    virtual void slotGetUsernamePassword(bool& result, std::string& username, std::string& password) = 0;
    virtual void slotGetNewPassword(std::string hostname, bool& result, std::string& username,
                                    std::string& oldPassword, std::string& newPassword) = 0;
    virtual void slotPasswordChangeRequired() = 0;
    virtual void slotPasswordChangeFailure() = 0;
    virtual void slotNewPasswordTooShort() = 0;
    virtual void slotOldPasswordInvalid() = 0;
    virtual void slotStatusAuthenticating() = 0;
    virtual void slotStatusAuthorizing() = 0;
    virtual void slotStatusAuthenticated() = 0;
    virtual void slotStatusAuthorized() = 0;
    virtual void triggerSignalUnableToConnect() = 0;
    virtual void triggerSignalTransportProtocolMismatch() = 0;

Q_SIGNALS:
    void signalQuasiMode(bool on);
    void signalQuasiKey(int key);
    void signalConnected(Receiver::IReceiverSession&);
    void signalDisconnectBySender(Receiver::IReceiverSession&);
    void signalReconnect(Receiver::IReceiverSession&, const std::string&);
    void signalReconnected(Receiver::IReceiverSession&);
    void signalDisconnecting(Receiver::IReceiverSession&);
    void signalDisconnected(Receiver::IReceiverSession&);
    void signalNotAuthenticatedException(Receiver::IReceiverSession&);
    void signalNotAuthorizedException(Receiver::IReceiverSession&);
    void signalAuthenticationCancelled(Receiver::IReceiverSession&);
    void signalUnableToConnect(Receiver::IReceiverSession&);
    void signalVantorConsoleEnabledException(Receiver::IReceiverSession&);
    void signalConnectionOk(Receiver::IReceiverSession&);
    void signalConnectionWarning(Receiver::IReceiverSession&);
    void signalConnectionError(Receiver::IReceiverSession&);
    void signalDisconnect(Receiver::IReceiverSession&);
    void signalGetPamResponse(Receiver::IReceiverSession& receiverSession, const Receiver::PamMessage& message,
                              std::string& response);
    void signalGetUsernamePassword(Receiver::IReceiverSession& receiverSession, bool& result);
    void signalGetUsernamePassword(Receiver::IReceiverSession& receiverSession, bool& result, std::string& username,
                                   std::string& password);
    void signalGetNewPassword(Receiver::IReceiverSession& receiverSession, std::string hostname, bool& result,
                              std::string& username, std::string& oldPassword, std::string& newPassword);
    void signalPasswordChangeRequired(Receiver::IReceiverSession&);
    void signalNewPasswordTooShort(Receiver::IReceiverSession&);
    void signalOldPasswordInvalid(Receiver::IReceiverSession&);
    void signalPasswordChangeFailure(Receiver::IReceiverSession&);
    void signalDnsLookupFailed(Receiver::IReceiverSession&);
    void signalConnectTimeout(Receiver::IReceiverSession&);
    // The Sender closed the connection during the connect sequence.
    void signalConnectionClosedBySender(Receiver::IReceiverSession&);
    void signalAuthenticating(Receiver::IReceiverSession&);
    void signalAuthorizing(Receiver::IReceiverSession&);
    void signalLensModified(Receiver::IReceiverSession&);
    void signalCodecChanged(Receiver::IReceiverSession&);
    void signalExperienceModeNotSupported(Receiver::IReceiverSession&);
    void signalExperienceModeSupportChanged(Receiver::IReceiverSession&);
    void signalTransportProtocolMismatch(Receiver::IReceiverSession&);

private:
    const std::shared_ptr<SessionCallGate> m_callGate;
};

} // namespace Receiver
