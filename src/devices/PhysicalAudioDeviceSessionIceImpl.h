/*
 * Declares an Ice servant that keeps no stream state of its own, only a handle to the session it
 * serves. An incoming call enters through one of the overrides and leaves through the private
 * session() accessor.
 */
#pragma once
// Servant of the audio device session: the Sender's stream calls, each
// forwarded to the session.
#include "session/DeviceSessionIceImpl.h"
#include "session/PhysicalAudioDeviceSessionIntf.h"

#include <KvrAudio/PhysicalAudioDeviceSessionIceIntf.h>

namespace KvrAudio {

class PhysicalAudioDeviceSessionIceImpl : public virtual PhysicalAudioDeviceSessionIceIntf,
                                          public KvrCore::DeviceSessionIceImpl
{
public:
    explicit PhysicalAudioDeviceSessionIceImpl(const PhysicalAudioDeviceSessionIntfPtr& session);

    // Formats pass through unvalidated, here and in setStreamFormat.
    void openStream(Ice::Short channels, Ice::Short bits, Ice::Int sampleRate,
                    const Ice::Current& current) override;
    void startStream(const Ice::Current& current) override;
    void appendToStream(const Ice::ByteSeq& data, const Ice::Current& current) override;
    void setStreamFormat(Ice::Short channels, Ice::Short bits, Ice::Int sampleRate,
                         const Ice::Current& current) override;
    void pauseStream(const Ice::Current& current) override;
    void closeStream(const Ice::Current& current) override;
    void setStreamVolume(Ice::Double volume, const Ice::Current& current) override;

private:
    // Returns a reference so that the null check sits in one place; it throws when m_session is
    // null.
    PhysicalAudioDeviceSessionIntf& session();

    // Set once by the constructor, which accepts a null handle; the check comes with the first
    // stream call.
    PhysicalAudioDeviceSessionIntfPtr m_session;
};

} // namespace KvrAudio
