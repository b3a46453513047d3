/*
 * Passes audio calls that arrive over Ice to the local session object, within the dispatch that
 * delivered them. Each operation obtains its target through session(), drops the Ice::Current and
 * hands its arguments on unchanged, so format, range and order checks are left to the session.
 */
#include "devices/PhysicalAudioDeviceSessionIceImpl.h"

namespace KvrAudio {

// The base class gets the same session under its general type; m_session keeps the audio
// interface, so no downcast is needed per call.
PhysicalAudioDeviceSessionIceImpl::PhysicalAudioDeviceSessionIceImpl(
    const PhysicalAudioDeviceSessionIntfPtr& session)
    : KvrCore::DeviceSessionIceImpl(session), m_session(session)
{
}

// A servant built with a null session fails here with an exception on each stream call.
PhysicalAudioDeviceSessionIntf& PhysicalAudioDeviceSessionIceImpl::session()
{
    if (!m_session)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    return *m_session;
}

void PhysicalAudioDeviceSessionIceImpl::openStream(Ice::Short channels, Ice::Short bits, Ice::Int sampleRate,
                                                   const Ice::Current&)
{
    session().openStream(channels, bits, sampleRate);
}

void PhysicalAudioDeviceSessionIceImpl::startStream(const Ice::Current&)
{
    session().startStream();
}

void PhysicalAudioDeviceSessionIceImpl::appendToStream(const Ice::ByteSeq& data, const Ice::Current&)
{
    session().appendToStream(data);
}

void PhysicalAudioDeviceSessionIceImpl::setStreamFormat(Ice::Short channels, Ice::Short bits,
                                                        Ice::Int sampleRate, const Ice::Current&)
{
    session().setStreamFormat(channels, bits, sampleRate);
}

void PhysicalAudioDeviceSessionIceImpl::pauseStream(const Ice::Current&)
{
    session().pauseStream();
}

void PhysicalAudioDeviceSessionIceImpl::closeStream(const Ice::Current&)
{
    session().closeStream();
}

void PhysicalAudioDeviceSessionIceImpl::setStreamVolume(Ice::Double volume, const Ice::Current&)
{
    session().setStreamVolume(volume);
}

} // namespace KvrAudio
