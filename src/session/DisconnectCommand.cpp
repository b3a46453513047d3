/*
 * Ends a connected session on the caller's thread in two steps: media streams first, where the
 * connection uses them, then the session itself. Call setReason before dispatch, because the
 * reason both picks the kind of stream teardown and is handed to the session. A session that is
 * not connected is left alone.
 */
#include "session/DisconnectCommand.h"

#include "core/Log.h"
#include "core/ZindraRegistry.h"
#include "session/IMediaControl.h"
#include "session/IReceiverSession.h"

namespace Receiver {

// The session is not owned and must outlive the command.
DisconnectCommand::DisconnectCommand(IReceiverSession* session) : m_session(session)
{
    QX_LOG_DEBUG("DisconnectCommand::ctor");
}

DisconnectCommand::~DisconnectCommand()
{
    QX_LOG_DEBUG("DisconnectCommand::dtor");
}

void DisconnectCommand::setReason(int reason)
{
    m_reason = reason;
}

void DisconnectCommand::dispatch()
{
    dispatchMediaStreamDisconnect();
}

void DisconnectCommand::dispatchMediaStreamDisconnect()
{
    if (!m_session->isMediaStreamConnection()) {
        dispatchSessionDisconnect();
        return;
    }
    QX_LOG_DEBUG("DisconnectCommand::dispatchMediaStreamDisconnect");
    if (!m_session->isConnected())
        return;
    QX_LOG_DEBUG("DisconnectCommand::dispatchMediaStreamDisconnect - isConnected");
    std::shared_ptr<IMediaControl> mediaControl;
    try {
        mediaControl = Zindra::ZindraRegistry::instance()->get<IMediaControl>();
    } catch (const std::exception& e) {
        QX_LOG_ERROR("DisconnectCommand::dispatchMediaStreamDisconnect - " << e.what());
        // A failed lookup reaches the caller and ends the dispatch before the session disconnect;
        // a null result only skips the stream teardown.
        throw;
    }
    if (mediaControl) {
        // The default reason 3 takes the other branch, whose calls to the Sender go through the
        // session's cut and can be cancelled.
        if (m_reason == 4 || m_reason == 5) {
            QX_LOG_DEBUG("DisconnectCommand::dispatchMediaStreamDisconnect - destroying receiver's media stream "
                         "without communicating to the sender. Reason="
                         << m_reason);
            mediaControl->destroyAllStreamsWithoutCommunication(m_session->getSessionNumber());
        } else {
            QX_LOG_DEBUG("DisconnectCommand::dispatchMediaStreamDisconnect - destroying receiver's media stream "
                         "asking the sender side to do the same. Reason="
                         << m_reason);
            mediaControl->destroyAllStreams(m_session->getSessionNumber(), m_session->streamEndCut());
        }
    }
    dispatchSessionDisconnect();
}

void DisconnectCommand::dispatchSessionDisconnect()
{
    QX_LOG_DEBUG("DisconnectCommand::dispatchSessionDisconnect");
    // Asked again because the connection may have ended during the stream teardown; without media
    // streams this is the first check.
    if (!m_session->isConnected())
        return;
    QX_LOG_DEBUG("DisconnectCommand::dispatchSessionDisconnect - isConnected");
    m_session->disconnect(static_cast<EmbeddedDisconnectReason>(m_reason));
}

} // namespace Receiver
