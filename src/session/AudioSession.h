#pragma once
// The audio sub-session of a connected session: holds the audio device session.
#include "session/DeviceSubSession.h"

#include <QObject>

namespace Receiver {

class AudioSession : public QObject, public DeviceSubSession
{
    Q_OBJECT
public:
    explicit AudioSession(IReceiverSession* session);
    ~AudioSession() override;
};

} // namespace Receiver
