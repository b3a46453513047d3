#pragma once
// What a receiver session reaches outside itself: the Ice communicator and
// adapters, the Sender's id, the media streams, the device sessions and its
// authentication. The program takes it from the Ice facade; tests give their
// own.
#include "app/SenderCallCut.h"
#include "session/AuthenticationRunner.h"
#include "session/IDeviceSessionFactory.h"
#include "session/IMediaStreamSetup.h"
#include "session/SyncPulseTime.h"

#include <Ice/Ice.h>

#include <QPoint>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace Receiver {

class DisplayModel;
class ReceiverSession;

struct SessionEnvironment
{
    Ice::CommunicatorPtr communicator;
    Ice::ObjectAdapterPtr adapter;
    Ice::ObjectAdapterPtr keloAdapter;
    // The id of the Sender process at host and port; empty when it has none.
    // watch, when set, is told the connection the call goes out on before
    // it does, so that a cancel can close it under a call the Sender holds.
    using ConnectionWatch = SenderCallCut;
    std::function<std::string(const std::string& host, int port, const ConnectionWatch& watch)> getIdOfSender;
    std::shared_ptr<IMediaStreamSetup> media;
    std::shared_ptr<KvrCore::IDeviceSessionFactory> devices;
    // Makes the session's authentication runner (one per session).
    std::function<std::shared_ptr<AuthenticationRunner>(ReceiverSession&)> makeAuthenticationRunner;
    // Pause between two looks for a restarted Sender.
    std::chrono::milliseconds senderPollInterval{1000};
    // Pause between two connection-status checks.
    std::chrono::milliseconds statusInterval{1000};
    // The clock of the synchronisation-pulse book-keeping; empty: monotonic.
    Utilities::SyncPulseTime::Clock clock;
    // Where the local mouse cursor is, in global coordinates, stored in the
    // display view at disconnection; empty: QCursor::pos().
    std::function<QPoint()> localCursorPosition;

    // Gives the display model a session's call-back servant draws into.
    using DisplayModelSource = std::function<std::shared_ptr<DisplayModel>(ReceiverSession&)>;

    // The program's: the Ice facade's communicator and adapters, no media
    // streams until those are installed, and authentication with the Sender
    // through the facade. displayModelOf gives the session's display model
    // when the session is constructed: the model must exist by then. An empty
    // source throws std::invalid_argument; a session it gives no model for
    // is a wiring error, logged and thrown (std::logic_error) from the
    // session's constructor.
    static SessionEnvironment fromIceFacade(DisplayModelSource displayModelOf);
};

} // namespace Receiver
