/*
 * Passes a client's resolution calls on to the shared receiver session. Both methods first ask
 * connectedSession, whose null becomes E_PENDING, and turn exceptions into result codes, because
 * none may cross a COM call. The constructor and destructor bracket the object's life with one
 * server-process reference.
 */
#include "automation/CoQxreceiverVirtualDisplay.h"

#include "automation/ComServerLifetime.h"
#include "core/Log.h"
#include "platform/ComServerProcess.h"
#include "session/IReceiverSession.h"

#include <Sender/ISenderDisplayIntf.h>

#include <exception>
#include <new>
#include <utility>

namespace Receiver {

CoQxreceiverVirtualDisplay::CoQxreceiverVirtualDisplay(std::shared_ptr<IReceiverSession> session,
                                                       std::shared_ptr<const std::atomic<bool>> retired)
    : CoQxreceiverUnknownTemplate<ICoQxreceiverVirtualDisplay>(IID_ICoQxreceiverVirtualDisplay),
      m_session(std::move(session)), m_retired(std::move(retired))
{
    CoAddRefServerProcess();
}

CoQxreceiverVirtualDisplay::~CoQxreceiverVirtualDisplay()
{
    // The last object gone stops the receiver; a failing stop must not end
    // the process here. The session goes after.
    try {
        releaseServerProcess();
    } catch (const std::exception& e) {
        QX_LOG_ERROR("CoQxreceiverVirtualDisplay::~CoQxreceiverVirtualDisplay: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("CoQxreceiverVirtualDisplay::~CoQxreceiverVirtualDisplay: Unhandled exception!");
    }
}

// The pointer is borrowed: m_session keeps the object alive while this one exists. The connection
// state is only a snapshot, so the session may still disconnect before the caller uses the
// pointer. A null m_retired counts as not retired.
IReceiverSession* CoQxreceiverVirtualDisplay::connectedSession() const
{
    if (!m_session || (m_retired && m_retired->load()))
        return nullptr;
    return m_session->isConnected() ? m_session.get() : nullptr;
}

HRESULT CoQxreceiverVirtualDisplay::GetResolution(LONG* width, LONG* height)
{
    if (!width || !height)
        return E_POINTER;
    try {
        IReceiverSession* session = connectedSession();
        if (!session)
            return E_PENDING;
        // Starting from the caller's values means that a session which leaves w and h alone hands
        // the same numbers back. The outputs are written only after the call returns, so an
        // exception leaves them unchanged.
        int w = *width;
        int h = *height;
        session->getDisplayResolution(w, h);
        *width = w;
        *height = h;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        QX_LOG_ERROR("CoQxreceiverVirtualDisplay::GetResolution: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("CoQxreceiverVirtualDisplay::GetResolution: Unhandled exception!");
    }
    return E_FAIL;
}

HRESULT CoQxreceiverVirtualDisplay::SetResolution(LONG width, LONG height)
{
    try {
        IReceiverSession* session = connectedSession();
        if (!session)
            return E_PENDING;
        // The current position goes back in with the new size, so only the size changes: a display
        // at 100,50 set to 1280x720 stays at 100,50.
        session->setDisplayResolution(session->displayX(), session->displayY(), width, height);
        return S_OK;
    } catch (const Sender::DisplayResolutionNotAuthorizedException&) {
        QX_LOG_DEBUG("CoQxreceiverVirtualDisplay::SetResolution: not authorized");
        return E_ACCESSDENIED;
    } catch (const Sender::DisplayResolutionNotSupportedException&) {
        // Only logs here; control then leaves the handlers and reaches the E_FAIL at the end.
        QX_LOG_DEBUG("CoQxreceiverVirtualDisplay::SetResolution: " << width << "x" << height << " not supported");
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        QX_LOG_ERROR("CoQxreceiverVirtualDisplay::SetResolution: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("CoQxreceiverVirtualDisplay::SetResolution: Unhandled exception!");
    }
    return E_FAIL;
}

} // namespace Receiver
