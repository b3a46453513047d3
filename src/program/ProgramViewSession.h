#pragma once
// One receiver session as its display view, its display window and its
// media stream adapters see it: the session's own operations, its display
// model, and the keyboard/mouse device session once the input system has one.
#include "display/IDisplayViewSession.h"
#include "display/IDisplayWindowSession.h"
#include "video/DisplayModelAdapter.h"
#include "video/IStreamAdapterSession.h"

#include <functional>

#include <atomic>
#include <memory>

namespace Receiver {

class DisplayModel;
class IErrorReporter;
class IReceiverSession;

class ProgramViewSession : public IDisplayViewSession, public IDisplayWindowSession, public IStreamAdapterSession
{
public:
    // errors: where error codes go (may be null: only logged).
    ProgramViewSession(IReceiverSession& session, DisplayModel& model, std::shared_ptr<IErrorReporter> errors);

    // True until the session's first connection has completed.
    bool isInitialConnect() const { return m_initialConnect; }
    void markConnected() { m_initialConnect = false; }

    // IDisplayViewSession and IDisplayWindowSession
    int sessionId() const override;
    bool isConnected() const override;
    void requestDisplayResolution(int x, int y, int width, int height) override;
    void senderDisplaySize(int& width, int& height) const override;
    bool hasKeybdMouseSession() const override;
    void setMouseSync(bool on, std::function<void(bool accepted)> answered) override;
    bool isRelativeMouseMoveSupported() override;
    void pauseVideoStream() override;
    void resumeVideoStream() override;
    void reportError(int code) override;
    void floorOwnerChanged(bool gained) override;
    bool registerRawMouseInput() override;
    bool isCodecLossless() const override;
    bool isLensActive() const override;
    void lensOrigin(int& x, int& y) const override;
    bool isResolutionChangedBySender() const override;

    // IStreamAdapterSession
    IDisplayModel* getDisplayModel() override { return &m_modelAdapter; }
    std::shared_ptr<Utilities::IConnectionStatisticsProvider> getConnectionStatisticsProvider() override;
    bool isConnected() override;

private:
    IReceiverSession& m_session;
    DisplayModelAdapter m_modelAdapter;
    std::shared_ptr<IErrorReporter> m_errors;
    std::atomic<bool> m_initialConnect{true};
};

} // namespace Receiver
