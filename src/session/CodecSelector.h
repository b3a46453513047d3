#pragma once
// Decides once per connection whether the session runs as a "Legacy" (0,
// NC2 images through the call-back servant) or a "MediaStream" (1, H.264)
// connection: the user's "ImageCodec.IsH264Enabled" holds unless the Sender
// offers only the other codec.
//
//   Receiver::CodecSelector selector(host, proxies->getStreamControlPrx());
//   int type = selector.detectCodecType(sessionNumber);
#include "app/SenderCallCut.h"
#include "session/SenderCapabilitiesParser.h"

#include <MediaStream/IStreamControl.h>

#include <memory>
#include <string>

namespace Receiver {

enum ConnectionType
{
    ConnectionLegacy = 0,
    ConnectionMediaStream = 1
};

class CodecSelector
{
public:
    // The Sender is asked through the cut, whose cancel cuts the call.
    CodecSelector(const std::string& senderHost, MediaStream::IStreamControlPrx streamControl,
                  SenderCallCut cut = SenderCallCut());
    virtual ~CodecSelector();

    // Zindra::RegistryNotFoundException when the session has no consumer
    // factory.
    virtual int detectCodecType(int sessionId);

    void retrieveSenderCapabilities(int sessionId);
    void reportSelectedCodec(int type);
    std::shared_ptr<SenderCapabilitiesParser> capabilities() const { return m_capabilities; }

    // "Legacy", "MediaStream" or "Unknown".
    static const char* connectionTypeName(int type);

private:
    std::string m_senderHost;
    std::shared_ptr<SenderCapabilitiesParser> m_capabilities;
    MediaStream::IStreamControlPrx m_streamControl;
    SenderCallCut m_cut;
};

} // namespace Receiver
