#include "session/PenSession.h"

#include "core/ZindraRegistry.h"
#include "session/ReceiverSessionIce.h"

namespace Receiver {

PenSession::PenSession(IReceiverSession* session)
    : QObject(nullptr), DeviceSubSession(session, "PenSession", [](KvrCore::ReceiverSessionIce& servant) {
          // The pen data is made afresh for each new pen device.
          if (Zindra::ZindraRegistry::instance()->contains("PenSenderData"))
              Zindra::ZindraRegistry::instance()->remove("PenSenderData");
          return servant.createPenDevice();
      })
{
}

PenSession::~PenSession()
{
    removeDevice();
}

void PenSession::enable(bool on)
{
    enableDevice(on);
}

} // namespace Receiver

#include "moc_PenSession.cpp"
