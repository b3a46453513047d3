#pragma once
// One connection to one Sender: created before the user connects and kept
// across disconnects and reconnects. Its worker threads: the connect or
// reconnect thread (one sequence at a time in the whole process: the
// ConnectTurn), the connection-status thread, the synchronisation-pulse
// thread and the legacy image-update request thread. Results of the connect
// and reconnect sequences reach the GUI thread as session events through a
// heap hand-over object that a cancelled thread abandons.
//
// How the session waits for the Sender; every call to the Sender keeps to
// these rules:
//  1. The GUI thread never waits for the Sender. A call that a GUI action or
//     a connect step makes goes out oneway, asynchronously (its answer comes
//     back as an event) or on a session thread; the GUI thread only posts it.
//     Calls whose order matters keep it. A notice that leads to a call is
//     coalesced: at most one pending per session and kind.
//  2. No call to the Sender while any lock is held (the state lock, the
//     image-request lock, the director's maps lock, a device session's
//     own): copy the proxies out, call, store the result. A device
//     session's notices are queued under its lock and sent after, in order.
//  3. One cancel cuts every call the session has in flight and takes no
//     session lock to do it: each call goes out on a connection the cancel
//     closes, or as an asynchronous call it cancels (a thread's calls go out
//     through its SenderCallWatch; the receiver-session object's and its
//     device sessions' calls, their pairing and the two-way mouse calls
//     that nothing waits for included, and an automation client's display
//     calls on the client's thread, through the connection's
//     m_deviceCalls). The wait for the connect turn ends at the
//     cancel too, and a thread that gets the turn looks at its cancel before
//     it touches the session. So do the connect thread's wait for the
//     authentication and a credential prompt the authentication waits on,
//     which the cancel answers as cancelled without the GUI thread.
//  4. Teardown waits for every session thread without a time limit, which
//     rules 1-3 make safe, so no thread keeps the session past its
//     destructor. The call-back servant, which a call may keep longer, and
//     the receiver-session object's worker that hands over a channel the
//     Sender opened reach the session only through its SessionCallGate.
//  5. Every session's gate closes and its threads end before any window or
//     view is deleted, and nothing off the GUI thread touches a widget or a
//     QPointer: the session reaches the display model it shares, never the
//     widget.
//
//   Receiver::ReceiverSession session(nullptr, "ReceiverSession", environment);
//   session.getAuthenticationProvider()->start(host, port);   // the connect command
//   session.connect(host, port);                                // GUI thread
//   ... signalConnected on the GUI thread ...
//   session.disconnect(Receiver::DisconnectLocal);
#include "app/SenderCallCut.h"
#include "core/CSlot.h"
#include "core/GuiMailbox.h"
#include "core/IDisplaysInfo.h"
#include "session/IProxyContainer.h"
#include "session/IReceiverCallbacks.h"
#include "session/AudioSession.h"
#include "session/ClipboardSession.h"
#include "session/IReceiverSession.h"
#include "session/KeybdMouseSession.h"
#include "session/OrderedMutex.h"
#include "session/PenSession.h"
#include "session/SmartcardSession.h"
#include "session/UsbSession.h"
#include "session/ISessionSecurityContext.h"
#include "session/ReceiverSessionIce.h"
#include "session/SenderDisplaySize.h"
#include "session/SenderCallWatch.h"
#include "session/SerialWorker.h"
#include "session/SessionEnvironment.h"
#include "session/SyncPulseTime.h"

#include <Sender/ISenderDisplayIntf.h>

#include <IceUtil/Thread.h>

#include <QEvent>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Utilities {
class ConnectionStatisticsProvider;
}

namespace Receiver {

class DisplayModel;
class DisplayView;
class SenderCallWatch;

class ReceiverSession : public IReceiverSession
{
    Q_OBJECT
public:
    static constexpr int CONNECTION_STATUS_OK = 0;
    static constexpr int CONNECTION_STATUS_WARNING = 1;
    static constexpr int CONNECTION_STATUS_ERROR = 2;
    // The most lens rectangles the session keeps of one list from the
    // Sender (setLensRegions); the rest are dropped with a warning.
    static constexpr size_t kMaximumLensRegions = 4096;

    ReceiverSession(QObject* parent, const char* name, SessionEnvironment environment);
    ~ReceiverSession() override;

    // IReceiverSession: the gate, the connect or reconnect thread, the
    // connection, the session's other threads and the authentication, in
    // the destructor's order, before the window and view go.
    void retire() override;

    // IVirtualChannelHost
    KvrCore::ReceiverSessionIcePtr getReceiverSessionIce() override;
    void addVirtualChannelSession(std::unique_ptr<VirtualChannelSession> channel) override;

    // IReceiverSession
    void connect(std::string host, int port) override;
    int disconnect(EmbeddedDisconnectReason reason) override;
    int reconnect(std::string cookie) override;
    bool isConnected() override;
    bool isConnecting() override;
    bool isConnectionPending() override;
    bool isConnectionAlive() override;
    int getConnectionStatus() override;
    int getSessionNumber() override;
    QString getHostName() override;
    const std::string& getHost() override;
    QString getSenderName() override;
    IProxyContainer* getProxyContainer() override;
    std::shared_ptr<AuthenticationRunner> getAuthenticationProvider() override;
    bool isMediaStreamConnection() override;
    void disableMediaStream() override;
    SenderCallCut streamEndCut() override;
    bool isUdpTransport() override;
    void setAuthenticatorId(QString id) override;
    std::shared_ptr<Utilities::IConnectionStatisticsProvider> getConnectionStatisticsProvider() override;
    uint64_t getSessionCounterA() override;
    uint64_t getSessionCounterB() override;
    uint64_t getProviderCounterC() override;
    uint64_t getProviderCounterD() override;
    bool hasReconnectCookie() override;
    void setReconnectCookie(std::string cookie) override;
    void showAuthenticationDialogs() override;
    void hideAuthenticationDialogs() override;
    bool areAuthenticationDialogsShown() override;
    void setEventHandlerInstalled() override;
    void clearEventHandlerInstalled() override;
    bool isEventHandlerInstalled() override;
    void setErrorTimeout(int milliseconds) override;
    void setWarningTimeout(int milliseconds) override;
    void markSyncPulse() override;
    void startImageUpdates() override;
    void stopImageUpdates() override;
    bool imageUpdatesRunning() const override;
    void decrementOutstandingImageRequests() override;
    void setMaxImageUpdateRequests(int count) override;
    void enableLens() override;
    void disableLens() override;
    bool isLensEnabled() override;
    std::vector<Sender::IIceLensRect> getLensRegions() override;
    void setLensRegions(const std::vector<Sender::IIceLensRect>& regions) override;
    Sender::IIceLensRect getLensBounds() override;
    VirtualChannelSession* createVirtualChannelSession(const std::string& type) override;
    VirtualChannelSession* getVirtualChannelSession(const std::string& sessionId) override;
    std::vector<VirtualChannelSession*> getVirtualChannelSessions() override;
    std::shared_ptr<VirtualChannelSession> createSharedVirtualChannelSession(const std::string& type) override;
    std::shared_ptr<VirtualChannelSession> shareVirtualChannelSession(const std::string& sessionId) override;
    std::vector<std::shared_ptr<VirtualChannelSession>> shareVirtualChannelSessions() override;
    std::shared_ptr<VirtualChannelOpener> virtualChannelOpener() override;
    std::shared_ptr<VirtualChannelSession>
    adoptVirtualChannel(VirtualChannelOpener& opener, const KvrCore::VirtualChannelSessionIntfPtr& channel) override;
    int destroyDeviceSessions() override;
    void postDeviceCall(DeviceCall kind, std::function<void()> job) override;
    AudioSession* createAudioSession() override;
    UsbSession* createUsbSession() override;
    void destroyUsbSession() override;
    KeybdMouseSession* createKeybdMouseSession() override;
    KeybdMouseSession* getKeybdMouseSession() override;
    PenSession* createPenSession() override;
    PenSession* getPenSession() override;
    SmartcardSession* createSmartcardSession() override;
    SmartcardSession* getSmartcardSession() override;
    ClipboardSession* createClipboardSession() override;
    bool useAudioSession(const AudioSession* holder, const std::function<void(AudioSession&)>& use) override;
    bool useClipboardSession(const ClipboardSession* holder,
                             const std::function<void(ClipboardSession&)>& use) override;
    ClipboardSession* getClipboardSession() override;
    void setUsbEnabled(bool on) override;
    void askDevice(DeviceQuestion kind, std::function<Ice::AsyncResultPtr()> begin,
                   std::function<bool(const Ice::AsyncResultPtr&)> end,
                   std::function<void(bool answer)> answered) override;
    void requestPamResponse(const PamMessage& message, std::string* response) override;
    bool postPamJob(std::function<void(bool cancelled)> job) override;
    void enableMatchReceiverResolution() override;
    void disableMatchReceiverResolution() override;
    void enableMatchReceiverPhysicalDisplays() override;
    void disableMatchReceiverPhysicalDisplays() override;
    void suspendDisplayUpdates() override;
    void resumeDisplayUpdates() override;
    void setDisplayResolution(int x, int y, int width, int height) override;
    void getDisplayResolution(int& width, int& height) override;
    void requestDisplayResolution(int x, int y, int width, int height) override;
    // The display window's stored place ("Session.#.RemoteDisplayWindow.X"/"Y").
    int displayX() override;
    int displayY() override;
    void setExperienceMode(QString mode) override;
    void setMinimumImageQuality(int quality) override;
    void setMinimumUpdateRate(int rate) override;
    void setDesiredBandwidth(int bandwidth) override;
    bool isCodecLossless() override;
    bool isExperienceModeSupported() override;
    void pauseVideoStream() override;
    void resumeVideoStream() override;
    bool isResolutionChangedBySender() override;
    void setResolutionChangedBySender(bool changed) override;
    void setSenderDisplaySize(int width, int height) override;
    void senderDisplaySize(int& width, int& height) override;
    int getDecoderThreadPoolSize() override;

    // Display layout: the local displays (by active index, ascending) that
    // lie wholly inside the rectangle, edges included, appended to the list;
    // one display's record; every position made relative to the first.
    virtual void findDisplaysInRect(KvrDisplay::DisplayPropertiesSeq& displays, int x, int y, int width,
                                    int height);
    virtual void addDisplayDescription(int displayIndex, KvrDisplay::DisplayPropertiesSeq& displays);
    virtual void normalizeDisplayPositions(KvrDisplay::DisplayPropertiesSeq& displays);
    // The local displays asked by the layout operations; the X server's
    // until another is given.
    void setDisplaysInfo(std::shared_ptr<KvrDisplayInt::IDisplaysInfo> displays);
    // The view that shows this session; told the Sender's display origins.
    // GUI thread only: the view is a widget.
    void setDisplayView(DisplayView* view);
    DisplayView* getDisplayView();
    // The display model the session shares with its view: what a thread of
    // the session or a Sender's call changes in the picture (the lens, the
    // cleared frame, suspended updates) goes there, never through the view.
    void setDisplayModel(std::shared_ptr<DisplayModel> model);
    std::shared_ptr<DisplayModel> displayModel();
    // The slot attached to the call-back servant's codec notification.
    void onCodecChanged(KvrCodec::ImageCodec codec);

    // Own operations
    std::string getReconnectCookie();
    QString getAuthenticatorId();
    // The authentication hand-off: what a successful authentication leaves.
    void setAuthenticated(std::unique_ptr<ISessionSecurityContext> securityContext, const std::string& senderId,
                          std::shared_ptr<IReceiverCallbacks> callbacks, std::unique_ptr<IProxyContainer> proxies);
    // Cleans up a failed connect, then reports the result code's event.
    void reportAuthenticationFailure(int code);
    void reportNotAuthorized(int reason);
    // The Sender's display size of the current connection (0 before).
    int getRemoteWidth();
    int getRemoteHeight();
    // The reason code of the last ConnectFailureNotAuthorizedEvent.
    int getNotAuthorizedReason();
    int getConnectionType();
    // The interval of the current synchronisation-pulse thread (0 without one).
    int getSyncPulseInterval();
    void destroyThreads();

public Q_SLOTS:
    void slotSetCodecQuality(int quality) override;
    void slotSetQualityBoost(bool isBoostEnabled) override;
    void slotUpdateComplete() override;
    void slotResolutionModified(int width, int height) override;
    void slotPaintEnd();
    void slotGetUsernamePassword(bool& result) override;
    void slotGetUsernamePassword(bool& result, std::string& username, std::string& password) override;
    void slotGetNewPassword(std::string hostname, bool& result, std::string& username, std::string& oldPassword,
                            std::string& newPassword) override;
    void slotPasswordChangeRequired() override;
    void slotPasswordChangeFailure() override;
    void slotNewPasswordTooShort() override;
    void slotOldPasswordInvalid() override;
    void slotStatusAuthenticating() override;
    void slotStatusAuthorizing() override;
    void slotStatusAuthenticated() override;
    void slotStatusAuthorized() override;
    void triggerSignalUnableToConnect() override;
    void triggerSignalTransportProtocolMismatch() override;

private:
    class ConnectReconnectThread;
    class ConnectThread;
    class ReconnectThread;
    class SessionSyncPulseThread;
    class ConnectionStatusThread;
    class RequestImageUpdateThread;
    class HeldSenderCall;
    class ConnectObject;
    friend class ConnectObject;

    // GUI thread
    void connected(const Sender::IDisplayPropertiesPtr& displayProperties);
    void reconnected(const Sender::IDisplayPropertiesPtr& displayProperties);
    void handleFailureEvent(QEvent::Type type, int reason);

    // Connect and reconnect threads
    void connectSync();
    void reconnectSync(const std::string& cookie);
    void finishAuthentication();
    void selectTransport();
    void getLensFromSender();
    void connectDeviceFactory();
    void detectConnectionType();
    void initCodec();
    void enableMediaStream();
    // The factory, codec choice and (media connections) the three streams of
    // a new connection.
    void setUpStreams();
    // Asks the Sender for its sync time-out; the pulse thread uses half of it.
    void fetchSyncPulseInterval();
    // Asks the Sender-call thread to start the streams of a media connection
    // whose connected or reconnected event the GUI thread has handled.
    void startStreams();
    void setUpDisplayView();
    // Makes the process's pen system (and, when missing, the Sender's pen
    // data, disabled) and attaches the view; a pen system already there is
    // refreshed instead.
    void createReceiverPenSystem();
    void cleanFailedConnect();
    void cleanFailedReconnect();
    void cleanFailed(const char* failureText);
    // Tears the session's streams down without calling the Sender, then
    // drops its consumer factory: the one order every way out of a
    // connection (failed connect, reconnect, disconnect) uses. Logs its
    // failures with the text.
    void tearDownStreams(const char* failureText);
    bool waitForNewSender(ConnectReconnectThread& thread, int count);
    // Hands the event to the GUI thread and waits until it ran there, the
    // thread is cancelled or shutdown has begun.
    template <class Event>
    void postEventAndWait(const Sender::IDisplayPropertiesPtr& displayProperties = nullptr, int reason = 0);

    void setSenderTimeout();
    void createConnectThread();
    void createReconnectThread(const std::string& cookie);
    void startConnectThread(const IceUtil::Handle<ConnectReconnectThread>& thread);
    // Cancels the connect or reconnect thread and waits for it to end.
    void destroyConnectReconnectThread();
    // The session's one cancel: the connect or reconnect thread, the
    // connection-status thread and the authentication are cancelled and the
    // connections of the session's proxies closed, so that every call the
    // session has in flight fails at once. Takes no session lock but
    // m_threadMutex and, briefly, m_stateMutex (closeSenderConnections), which
    // nothing holds across a call to the Sender.
    void cancelSenderCalls();
    // On the connect or reconnect thread, for the calls to the Sender that
    // other parts make for it (the media set-up, the switch to UDP): the
    // thread's cancel cuts them, through a router too; empty off that thread.
    SenderCallCut callCut();
    // A twoway call of the connect or reconnect sequence, cut by the
    // thread's cancel on the session's own connections and through a router
    // alike (SenderCallWatch::call).
    template <class Begin, class End>
    auto callSender(const Ice::ObjectPrx& proxy, Begin begin, End end) -> decltype(end(Ice::AsyncResultPtr()));
    // Moves the proxies to the UDP transport with no session lock held.
    void switchToKelo();
    void createSyncPulseThread();
    void destroySyncPulseThread();
    void createConnectionStatusThread();
    void destroyConnectionStatusThread();
    void createRequestImageUpdateThread();
    void destroyRequestImageUpdateThread();
    void triggerImageUpdateRequest();
    void resetLens();
    // The lens rectangles united, clipped to the remote display, as x, y,
    // width, height (all zero when nothing is left); linear in their number.
    Sender::IIceLensRect lensBoundsOf(const std::vector<Sender::IIceLensRect>& regions) const;
    // Hands the part of the old lens bounds outside the new ones to the
    // display model to be redrawn.
    void repaintLens(const Sender::IIceLensRect& oldBounds, const Sender::IIceLensRect& newBounds);
    // What the session hands to the GUI thread, each kind at most once
    // waiting (the latest): m_guiMailbox.
    enum class GuiPost
    {
        DisconnectCursor, // where the window puts the local cursor back
        DisplayOrigins,   // the local displays' origins
        ResolutionAnswer, // the Sender's answer to the view's resolution request
        DeviceAnswer,     // a device sub-session's question (askDevice)
        Count
    };
    // Runs the work with the display view on the GUI thread: at once there,
    // otherwise posted to the session's mailbox in place of a waiting post
    // of the kind (dropped if the session or the view has gone by the time
    // it runs).
    void withDisplayView(GuiPost kind, std::function<void(DisplayView&)> work);
    // Posts the work to the session's mailbox for the GUI thread, in place
    // of a waiting post of the kind (dropped if the session has gone by
    // then).
    void onGuiThread(GuiPost kind, std::function<void()> work);
    void notifyOthersOfDisconnected(EmbeddedDisconnectReason reason);
    void markSenderUnreachable();
    // Lets go of the connection's servant, security context (telling it the
    // Sender cannot be reached unless senderReachable), call-back servant and
    // proxies, taken from the session under its state lock.
    void releaseConnection(bool senderReachable);
    // getConnectionStatus, with the ping of the Sender made by `ping`, which
    // may give the answer up and return without it (the OK status then means
    // nothing; the caller is stopping).
    int connectionStatus(const std::function<void(const Sender::ISenderIntfPrx&)>& ping);
    std::shared_ptr<KvrDisplayInt::IDisplaysInfo> displaysInfo();

    // The calls the GUI thread (and, for the streams' start, the connect or
    // reconnect thread) asks of the Sender, each kind at most once waiting
    // (see m_senderCalls).
    enum SenderCallKind
    {
        PrefetchCall,
        ExperienceModeCall,
        MinimumImageQualityCall,
        MinimumUpdateRateCall,
        DesiredBandwidthCall,
        CodecQualityCall,
        QualityBoostCall,
        StreamPauseCall,
        StreamStartCall,
        SyncTimeoutCall,
        MouseSyncCall,
        DisplayResolutionCall,
        // The device jobs (IReceiverSession::DeviceCall) follow.
        DeviceCalls,
    };
    // Posts the call to the Sender-call thread; it runs there with the cut
    // count of the moment it was posted (for HeldSenderCall).
    void postSenderCall(SenderCallKind kind, std::function<void(uint64_t cuts)> call);
    // Cancels the two-way call the Sender-call thread waits for and every
    // call posted before: a disconnect's and the destructor's first step.
    void cutSenderCalls();
    // Cancels the calls of the connection's device sessions (m_deviceCalls).
    void cutDeviceCalls();
    uint64_t senderCallCuts();
    // For the Sender-call thread's job posted at that cut count: its calls
    // through other parts (the media streams') are held one after the other
    // as HeldSenderCall holds them, and cutSenderCalls cancels them.
    SenderCallCut heldSenderCalls(uint64_t cuts);
    // The Sender-call thread's jobs.
    void askImagePrefetch(uint64_t cuts, int count);
    void tellExperienceMode(uint64_t cuts, Sender::ExperienceMode mode);
    void noteExperienceModeSupport(bool supported);
    // The local displays wholly inside the rectangle, placed relative to the
    // first, when matching of physical displays is on (the display view
    // learns their origins); else none.
    KvrDisplay::DisplayPropertiesSeq displaysToMatch(int x, int y, int width, int height);
    // setDisplayResolution's calls to the Sender: the layout when there is
    // one, else (or when the Sender cannot lay it out) the single size. Each
    // goes out through the cut given (heldSenderCalls on the Sender-call
    // thread, connectionCalls elsewhere); a cut one raises
    // Ice::InvocationCanceledException.
    void sendDisplayResolution(const KvrDisplay::DisplayPropertiesSeq& displays, int width, int height,
                               const SenderCallCut& cut);
    // For a call an outside caller makes on its own thread (an automation
    // client's resolution): it waits through the connection's watch
    // (m_deviceCalls), so that the session's cut ends it at once with
    // Ice::InvocationCanceledException, as it does a call that failed once
    // the cut came. Before any connection every call fails so.
    SenderCallCut connectionCalls();
    // The Sender-call thread's job of requestDisplayResolution.
    void askDisplayResolution(uint64_t cuts, const KvrDisplay::DisplayPropertiesSeq& displays, int width,
                              int height);

    Sender::ISenderIntfPrx twowaySender();
    Sender::ISenderIntfPrx onewaySender();
    Sender::ISenderDisplayIntfPrx twowayDisplay();
    Sender::ISenderDisplayIntfPrx onewayDisplay();
    std::shared_ptr<IReceiverCallbacks> callbacks();
    // Closes the connections of the proxies to the Sender, cancelling the
    // calls that wait on them (the connect thread's cancel).
    void closeSenderConnections();
    IceUtil::Handle<ConnectReconnectThread> connectThread();

    const SessionEnvironment m_environment;
    // Lock order: a thread takes these only in this order, outermost first,
    // never one while holding a later one (taking a held lock again is
    // allowed for the recursive ones); debug builds check it on every lock.
    // None is held across a call to the Sender or a wait for another thread.
    // (The connect turn, held across a whole connect or reconnect sequence,
    // is no lock: its wait ends at the waiting thread's cancel.)
    //   2 m_mutex, 3 m_stateMutex, 4 m_imageRequestMutex, 5 m_lensMutex,
    //   6 m_displaysMutex, 7 m_channelMutex, 8 m_threadMutex,
    //   9 m_deviceMutex, 10 m_senderCallMutex
    // The thread classes' own locks (their wait and monitor locks) are leaves
    // of their own and call back into the session only outside them.
    using RecursiveLock = OrderedMutex<std::recursive_mutex>;
    using Lock = OrderedMutex<std::mutex>;
    RecursiveLock m_mutex{2, "ReceiverSession::m_mutex"}; // connected/reconnecting transitions
    RecursiveLock m_stateMutex{3, "ReceiverSession::m_stateMutex"}; // the per-connection objects below
    std::atomic<int> m_connectionType{0};
    std::string m_senderId;
    std::string m_host;
    int m_port = 0;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_reconnecting{false};
    Utilities::SyncPulseTime m_syncPulseTime;
    std::atomic<int> m_errorTimeout{-1};
    std::atomic<int> m_warningTimeout{-1};
    std::shared_ptr<Utilities::ConnectionStatisticsProvider> m_statisticsProvider;
    std::unique_ptr<ISessionSecurityContext> m_securityContext;
    std::unique_ptr<IProxyContainer> m_proxyContainer;
    std::shared_ptr<IReceiverCallbacks> m_receiverImpl;
    KvrCore::ReceiverSessionIcePtr m_receiverSessionIce;
    // The servant's proxy of the Sender's device factory (closed by
    // closeSenderConnections).
    Ice::ObjectPrx m_deviceFactoryPrx;
    // A device sub-session holder, made while connected (null otherwise) and
    // on whatever thread asks, the Sender-call thread in the program: one
    // without a device session is not kept (null), nor one made for a
    // connection a disconnect has cut meanwhile. The holders' slots are
    // m_deviceMutex's; a holder is made and removed outside it.
    template <class Holder> Holder* createDeviceHolder(std::unique_ptr<Holder>& slot);
    Lock m_deviceMutex{9, "ReceiverSession::m_deviceMutex"};
    // Set as the session retires: no device sub-session is made after.
    std::atomic<bool> m_retiring{false};

    std::unique_ptr<AudioSession> m_audioSession;
    std::unique_ptr<UsbSession> m_usbSession;
    std::unique_ptr<KeybdMouseSession> m_keybdMouseSession;
    std::unique_ptr<PenSession> m_penSession;
    std::unique_ptr<SmartcardSession> m_smartcardSession;
    std::unique_ptr<ClipboardSession> m_clipboardSession;
    Lock m_channelMutex{7, "ReceiverSession::m_channelMutex"};
    // Shared with the plug-in objects that use a channel while the session
    // may end it.
    std::vector<std::shared_ptr<VirtualChannelSession>> m_virtualChannelSessions;
    const int m_sessionNumber;
    std::atomic<bool> m_authenticationDialogsShown{true};
    std::atomic<bool> m_eventHandlerInstalled{false};
    std::atomic<bool> m_imageUpdatesStarted{false};
    // The log said once why the graph monitor stays closed.
    std::atomic<bool> m_monitorClosedNoted{false};
    Lock m_imageRequestMutex{4, "ReceiverSession::m_imageRequestMutex"};
    bool m_fullUpdate = true;
    int m_outstandingRequests = 0;
    int m_currentMaxRequests = 1;
    int m_maxRequests = 1;
    QString m_authenticatorId;
    std::atomic<bool> m_connectionPending{true};
    std::atomic<bool> m_usingUdp{false};
    Lock m_lensMutex{5, "ReceiverSession::m_lensMutex"};
    bool m_lensEnabled = false;
    std::vector<Sender::IIceLensRect> m_lensRegions;
    std::string m_reconnectCookie;
    std::atomic<int> m_syncPulseInterval{1000};
    std::atomic<int> m_remoteWidth{0};
    std::atomic<int> m_remoteHeight{0};
    // What the Sender last announced of its display; the session's media
    // pipelines bound their frames by it.
    const std::shared_ptr<SenderDisplaySize> m_senderDisplaySize = std::make_shared<SenderDisplaySize>();
    std::atomic<int> m_notAuthorizedReason{0};
    std::atomic<bool> m_matchReceiverPhysicalDisplays{false};
    std::atomic<bool> m_matchReceiverResolution{false};
    std::atomic<bool> m_experienceModeSupported{false};
    std::atomic<bool> m_resolutionChangedBySender{false};
    Lock m_displaysMutex{6, "ReceiverSession::m_displaysMutex"};
    std::shared_ptr<KvrDisplayInt::IDisplaysInfo> m_displaysInfo;
    // The session's display window and view belong to the GUI thread: the
    // session's threads and the Sender's calls (Ice threads) reach the
    // picture through the shared model, never the view, and the view
    // pointer is read on the GUI thread only (withDisplayView). Every
    // session's gate closes and its threads end (retire) before any window
    // or view is deleted.
    std::shared_ptr<DisplayModel> m_displayModel; // under m_displaysMutex
    QPointer<DisplayView> m_displayView;          // GUI thread only
    // The work the session's threads and the Sender's calls hand to the GUI
    // thread: one post waiting per kind at most, under the mailbox's lock.
    Utilities::GuiMailbox m_guiMailbox{static_cast<int>(GuiPost::Count)};
    KvrUtils::CSlot<ReceiverSession, KvrCodec::ImageCodec> m_codecChangedSlot{this, &ReceiverSession::onCodecChanged};
    SerialWorker m_pamWorker;
    // The Sender-call thread (rules 1 and 2 at the top of this file): the
    // calls a GUI action or a connect step asks of the Sender run here in
    // the order asked, at most one waiting of each kind (the latest); an
    // answer that the GUI shows comes back as a signal
    // (signalExperienceModeSupportChanged) or, for a device sub-session's
    // question (askDevice), as a post to the session's mailbox for the GUI
    // thread, or, for the display view's resolution request, posted to the
    // view (withDisplayView).
    // The Sender-call thread's call, two-way or one-way, is watched until it
    // is answered or sent (m_senderCall): cutSenderCalls cancels it, taking
    // only m_senderCallMutex, so that a disconnect and the destructor never
    // wait for a Sender that holds it; the destructor then closes the
    // session's connections, stops the thread and joins it.
    Lock m_senderCallMutex{10, "ReceiverSession::m_senderCallMutex"};
    uint64_t m_senderCallCuts = 0;
    Ice::AsyncResultPtr m_senderCall;
    // The calls of the connection's receiver-session object and its device
    // sessions (their pairing and their twoway calls), and the display calls
    // of automation clients (connectionCalls), wait through this watch, one
    // for each connection: cutSenderCalls, and the cancel of the connect or
    // reconnect thread that pairs the object, cancel it, taking only
    // m_senderCallMutex.
    std::shared_ptr<SenderCallWatch> m_deviceCalls;
    // The calls that tell the Sender the streams end (streamEndCut): a
    // disconnect leaves them going, retire cuts them, and every later one
    // fails at once.
    SenderCallWatch m_streamEndCalls{"ReceiverSession stream end"};
    SerialWorker m_senderCalls{16};
    Lock m_threadMutex{8, "ReceiverSession::m_threadMutex"};
    IceUtil::Handle<ConnectReconnectThread> m_connectThread;
    IceUtil::Handle<SessionSyncPulseThread> m_syncPulseThread;
    IceUtil::Handle<ConnectionStatusThread> m_connectionStatusThread;
    IceUtil::Handle<RequestImageUpdateThread> m_requestImageUpdateThread;
    // Last, so that it goes first: its thread (joined in the destructor's
    // body) uses the parts above, and a command may keep it beyond the
    // session.
    std::shared_ptr<AuthenticationRunner> m_authenticationProvider;
};

} // namespace Receiver
