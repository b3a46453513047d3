/*
 * Chooses the connection type from the user's codec setting and the Sender's capabilities.
 * detectCodecType first has the session's consumer factory fetch the capabilities, then weighs
 * them against the setting and reports the choice. The parsed capabilities stay in m_capabilities
 * for later readers.
 */
#include "session/CodecSelector.h"

#include "app/PropertyAccessors.h"
#include "core/Log.h"
#include "core/RegistryNotFoundException.h"
#include "core/ZindraRegistry.h"
#include "session/IConsumerFactoryCapabilities.h"

namespace Receiver {

CodecSelector::CodecSelector(const std::string& senderHost, MediaStream::IStreamControlPrx streamControl,
                             SenderCallCut cut)
    : m_senderHost(senderHost), m_streamControl(std::move(streamControl)), m_cut(std::move(cut))
{
}

CodecSelector::~CodecSelector() = default;

const char* CodecSelector::connectionTypeName(int type)
{
    switch (type) {
    case ConnectionLegacy:
        return "Legacy";
    case ConnectionMediaStream:
        return "MediaStream";
    default:
        return "Unknown";
    }
}

void CodecSelector::retrieveSenderCapabilities(int sessionId)
{
    try {
        std::shared_ptr<IConsumerFactoryCapabilities> factory =
            Zindra::ZindraRegistry::instance()->getById<IConsumerFactoryCapabilities>(sessionId);
        // Thrown inside the try so that the handler below logs it before it goes on to the caller.
        if (!factory)
            throw Zindra::RegistryNotFoundException(
                Zindra::ZindraRegistry::makeKey(sessionId, IConsumerFactoryCapabilities::zindraName()));
        // Assigned only after the fetch has succeeded; when it throws, the earlier capabilities,
        // or null, remain.
        m_capabilities = std::make_shared<SenderCapabilitiesParser>(factory->getSenderCapabilities(m_streamControl, m_cut));
    } catch (const Zindra::RegistryNotFoundException& e) {
        QX_LOG_ERROR("CodecSelector::retrieveSenderCapabilities - " << e.what());
        throw;
    }
}

int CodecSelector::detectCodecType(int sessionId)
{
    // Must come first: it either sets m_capabilities or throws, so the pointer can be used below
    // without a null check.
    retrieveSenderCapabilities(sessionId);
    const bool userH264 = getBoolProperty("ImageCodec.IsH264Enabled");
    if (userH264)
        QX_LOG_DEBUG("CodecSelector::detectCodecType - user selected H264");
    else
        QX_LOG_DEBUG("CodecSelector::detectCodecType - user selected Legacy (NC2)");

    const bool h264 = m_capabilities->isH264Supported();
    const bool nc2 = m_capabilities->isNc2Supported();
    int type;
    // The setting gives way only when the Sender lacks the chosen codec and has the other. With
    // H.264 chosen, a Sender with NC2 alone gives ConnectionLegacy (0). One that offers neither
    // codec still gives ConnectionMediaStream (1), as does one that offers both.
    if (userH264)
        type = (!h264 && nc2) ? ConnectionLegacy : ConnectionMediaStream;
    else
        type = (h264 && !nc2) ? ConnectionMediaStream : ConnectionLegacy;

    QX_LOG_DEBUG("CodecSelector::detectCodecType - Overridden User Selection is: " << type);
    reportSelectedCodec(type);
    return type;
}

void CodecSelector::reportSelectedCodec(int type)
{
    // Reads the setting again instead of taking it from detectCodecType, so the method can be
    // called on its own with a type.
    const bool userH264 = getBoolProperty("ImageCodec.IsH264Enabled");
    // A warning is logged only where the type goes against the setting; a choice that agrees with
    // it is logged at debug level.
    if (userH264 && type == ConnectionLegacy) {
        QX_LOG_WARN("CodecSelector::reportSelectedCodec - User selected H264 but the connection will be made "
                    "through NC2");
    } else if (!userH264 && type == ConnectionMediaStream) {
        QX_LOG_WARN("CodecSelector::reportSelectedCodec - User selected NC2 but the connection will be made "
                    "through H264");
    } else {
        QX_LOG_DEBUG("CodecSelector::reportSelectedCodec - Selected connection will be " << connectionTypeName(type));
    }
}

} // namespace Receiver
