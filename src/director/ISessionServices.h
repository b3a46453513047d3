#pragma once
// What the UI director needs of its sessions beyond IReceiverSession: their
// creation, their display views and two facts of the connection.
class QWidget;

namespace Receiver {

class IReceiverSession;

class ISessionServices
{
public:
    virtual ~ISessionServices() = default;
    // A new session (no parent, object name "ReceiverSession"); the caller
    // owns it. GUI thread.
    virtual IReceiverSession* createSession() = 0;
    // The session's display view widget (GUI thread).
    virtual QWidget* displayView(IReceiverSession& session) = 0;
    // Connects the session's warning signals and the view's focus signal to
    // the view and to the director (GUI thread).
    virtual void connectViewSignals(IReceiverSession& session, QWidget* view) = 0;
    // True until the session's first connection has completed (any thread).
    virtual bool isInitialConnect(IReceiverSession& session) = 0;
    // True when connected with a lossless codec (any thread).
    virtual bool isCodecLossless(IReceiverSession& session) = 0;

    // The display view's own operations (GUI thread).
    virtual void viewConnected(QWidget* view) = 0;
    virtual void viewDisconnected(QWidget* view) = 0;
    virtual void setViewConnectionWarningColor(QWidget* view, unsigned color) = 0;
    virtual void setViewSetupModeHighlight(QWidget* view, bool on) = 0;
    // The setting "Hotkeys.IsGameModeEnabled" changed to enabled.
    virtual void setViewGameModeEnabled(QWidget* view, bool enabled) = 0;
    // The update colorizer of the view ("Stats.IsColorizerEnabled").
    virtual void setViewColorizerEnabled(QWidget* view, bool enabled) = 0;
};

} // namespace Receiver
