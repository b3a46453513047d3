#include "session/IReceiverSession.h"

namespace Receiver {

IReceiverSession::IReceiverSession(QObject* parent) : QObject(parent)
{
}

IReceiverSession::~IReceiverSession() = default;

} // namespace Receiver
