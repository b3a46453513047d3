#pragma once
// The pen sub-session of a connected session.
#include "session/DeviceSubSession.h"

#include <QObject>

namespace Receiver {

class PenSession : public QObject, public DeviceSubSession
{
    Q_OBJECT
public:
    explicit PenSession(IReceiverSession* session);
    ~PenSession() override;

    KvrCore::SessionIntfPtr getPenSession() { return device(); }

public Q_SLOTS:
    void enable(bool on);
};

} // namespace Receiver
