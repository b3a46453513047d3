/*
 * Adapts one receiver session to the display view, the display window and the stream adapters.
 * Connection, resolution, lens and video stream calls pass straight to the session, which is held
 * by reference and so has to outlive this object. Mouse questions go to the input device, looked
 * up afresh on each call because it may not exist yet, and error codes go to the log and then to
 * the reporter.
 */
#include "program/ProgramViewSession.h"

#include "core/Log.h"
#include "director/IErrorReporter.h"
#include "display/DisplayModel.h"
#include "input/RawMotionEventFilter.h"
#include "input/WinKeybdMouseReceiverSessionIce.h"
#include "session/IReceiverSession.h"
#include "session/KeybdMouseSession.h"

namespace Receiver {

namespace {

// Gives a null pointer when the session has no holder, or when the holder's session is absent or
// of another type, since the cast then fails without throwing. Callers test the result before
// using it.
KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr keybdMouseOf(IReceiverSession& session)
{
    KeybdMouseSession* holder = session.getKeybdMouseSession();
    if (!holder)
        return KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr();
    return KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr::dynamicCast(holder->getKeybdMouseSession());
}

} // namespace

ProgramViewSession::ProgramViewSession(IReceiverSession& session, DisplayModel& model,
                                       std::shared_ptr<IErrorReporter> errors)
    : m_session(session), m_modelAdapter(model), m_errors(std::move(errors))
{
}

int ProgramViewSession::sessionId() const
{
    return m_session.getSessionNumber();
}

bool ProgramViewSession::isConnected() const
{
    return m_session.isConnected();
}

// The stream adapter interface declares this query without const, so both overloads are needed;
// they give the same answer.
bool ProgramViewSession::isConnected()
{
    return m_session.isConnected();
}

void ProgramViewSession::requestDisplayResolution(int x, int y, int width, int height)
{
    m_session.requestDisplayResolution(x, y, width, height);
}

void ProgramViewSession::senderDisplaySize(int& width, int& height) const
{
    m_session.senderDisplaySize(width, height);
}

bool ProgramViewSession::hasKeybdMouseSession() const
{
    return static_cast<bool>(keybdMouseOf(m_session));
}

// With no device the answer false comes before this method returns; otherwise askDevice receives
// the begin and end calls and the callback. The callback must not be empty, as the first branch
// calls it directly.
void ProgramViewSession::setMouseSync(bool on, std::function<void(bool accepted)> answered)
{
    const KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr device = keybdMouseOf(m_session);
    if (!device) {
        answered(false);
        return;
    }
    // Both lambdas hold their own device pointer, so the device object outlives this method's
    // local variable while the question is pending.
    m_session.askDevice(
        IReceiverSession::DeviceQuestion::MouseSync, [device, on] { return device->beginSetMouseSync(on); },
        [device, on](const Ice::AsyncResultPtr& call) { return device->endSetMouseSync(on, call); },
        std::move(answered));
}

bool ProgramViewSession::isRelativeMouseMoveSupported()
{
    KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr device = keybdMouseOf(m_session);
    return device && device->isRelativeMouseMoveSupported();
}

void ProgramViewSession::pauseVideoStream()
{
    m_session.pauseVideoStream();
}

void ProgramViewSession::resumeVideoStream()
{
    m_session.resumeVideoStream();
}

void ProgramViewSession::reportError(int code)
{
    QX_LOG_ERROR("ProgramViewSession::reportError: session " << sessionId() << ", error code " << code);
    if (m_errors)
        m_errors->reportError(code, nullptr, true);
}

void ProgramViewSession::floorOwnerChanged(bool gained)
{
    QX_LOG_DEBUG("ProgramViewSession::floorOwnerChanged: session " << sessionId() << (gained ? " gained" : " lost")
                                                                   << " the floor");
}

bool ProgramViewSession::registerRawMouseInput()
{
    return RawMotionEventFilter::registerRawMouseInput();
}

bool ProgramViewSession::isCodecLossless() const
{
    return m_session.isCodecLossless();
}

bool ProgramViewSession::isLensActive() const
{
    return m_session.isLensEnabled();
}

void ProgramViewSession::lensOrigin(int& x, int& y) const
{
    // One call supplies both coordinates, so x and y belong to the same rectangle.
    const Sender::IIceLensRect bounds = m_session.getLensBounds();
    x = bounds.x;
    y = bounds.y;
}

bool ProgramViewSession::isResolutionChangedBySender() const
{
    return m_session.isResolutionChangedBySender();
}

std::shared_ptr<Utilities::IConnectionStatisticsProvider> ProgramViewSession::getConnectionStatisticsProvider()
{
    return m_session.getConnectionStatisticsProvider();
}

} // namespace Receiver
